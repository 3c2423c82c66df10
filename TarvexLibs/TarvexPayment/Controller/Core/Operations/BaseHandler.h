#pragma once

namespace tarvex {

// One step of an operation's chain. Steps report failures only by throwing: a normal return
// always lets the next step run, and handle() never catches, so the operation decides what
// a failure means (restart, or run the finalize step alone).
template <typename T>
class BaseHandler
{
public:
    virtual ~BaseHandler() = default;

    // Returns its argument so that links can be written one after another.
    virtual BaseHandler<T> *setNext(BaseHandler<T> *step)
    {
        m_next = step;
        return step;
    }

    // Walks the chain iteratively so that a long chain never grows the stack.
    virtual void handle(T &data)
    {
        for (BaseHandler<T> *step = this; step != nullptr; step = step->m_next)
            step->handleRequest(data);
    }

    // The step's own work. Public so that one step's work can also run outside its chain
    // (the referral step runs the finish-chip step's work on its own).
    virtual void handleRequest(T &data) = 0;

    BaseHandler<T> *next() const { return m_next; }

private:
    BaseHandler<T> *m_next = nullptr;
};

} // namespace tarvex
