#pragma once

// The terminal-management simulator whose sendMetadata answers from a queue (an answer or an
// exception each, oldest first; accepted when the queue is empty) and records every request.
// Header-only.

#include "TarvexTms/TmsDataContracts/CheckoutContracts.h"
#include "TarvexTms/TmsSimulator.h"

#include <deque>
#include <functional>
#include <vector>

namespace tarvex::test {

class ScriptedTms : public TmsSimulator
{
public:
    std::vector<TmsDataContracts::MetadataRequest> metadataRequests;

    void queueMetadataAnswer(bool success)
    {
        m_answers.push_back([success]() {
            Models::AbstractResponseModel response;
            response.success = success;
            return response;
        });
    }
    template <typename Error>
    void queueMetadataFailure(Error error)
    {
        m_answers.push_back([error = std::move(error)]() -> Models::AbstractResponseModel { throw error; });
    }

    Models::AbstractResponseModel sendMetadata(const TmsDataContracts::MetadataRequest &request) override
    {
        metadataRequests.push_back(request);
        if (m_answers.empty()) {
            Models::AbstractResponseModel accepted;
            accepted.success = true;
            return accepted;
        }
        std::function<Models::AbstractResponseModel()> answer = std::move(m_answers.front());
        m_answers.pop_front();
        return answer();
    }

private:
    std::deque<std::function<Models::AbstractResponseModel()>> m_answers;
};

} // namespace tarvex::test
