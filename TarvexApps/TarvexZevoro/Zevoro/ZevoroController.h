#pragma once

#include "TarvexZevoro/Zevoro/ZevoroFileManager.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexZevoroFormat/ZevoroMap.h"

#include "TarvexCommon/Models/AbstractResponseModel.h"
#include "TarvexPayment/Controller/Core/OperationGate.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayRequest.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace tarvex {
class AppsContainer;
class PaymentFacadePort;
} // namespace tarvex

namespace tarvex::zevoro {

// Runs the commands of the point-of-sale requests that the file manager hands over: checks the
// partner fields, answers at once while the terminal cannot serve a request, dispatches on field
// 000, waits for the long operation on the global thread pool in a nested event loop (the screens
// stay live), and has the answer written. It also drives the administrative menu of the "ADM" request and of the
// tray, and remembers the NSU of the last sale for its confirmation ("CNF") or reversal ("NCN").
// A "CNF" or "NCN" that names its sale by 027 (the id the library gave the sale, kept in its row
// as its merchant transaction id) acts on that stored sale while it is approved and waits for its
// confirmation, whatever start of the program made it; when no such sale waits it is refused and
// changes nothing. One that names a sale approved and undone since (on the screens' pending list,
// through the local API, by the files, by the settlement) is told so, in the words the local API
// tells such an end; one that names a sale confirmed already (also on the screens or through the
// local API) is told it stands: a "CNF" as confirmed, an "NCN" refused as too late. A "CNF" that
// the library refuses is told the same when another operation settled its sale meanwhile. Each
// reads its sale and decides with the sale held, as the library's operations hold it: one that
// crosses another front end's confirmation or undo of the same sale is answered as one sent
// before or after it, never as one that names no sale.
//
// An approved sale's answer that still waits unread for the point of sale when its sale is undone
// (any front end's undo: the stored rows change) is replaced by the answer of a sale not made, so
// that the point of sale never reads a sale that does not stand as approved.
//
// A command that needs the PIN pad ("CRT", "CNC", "NCN", "CDP") holds the payment facade's gate
// from the moment it is taken until its answer is written; while another front end's operation
// holds it the command is answered at once with 009 "1" and the refusal's display text in 030
// (the text the point of sale shows its operator); so is an "ADM" that would open the
// administrative menu, whose wait for the operator would otherwise nest inside that operation's
// (the activation's test sale, a sale or cancellation with its pages). The tray's administrative
// menu is refused during any operation, and while it is open, with adminMenuUnavailable telling
// the screens why.
// A menu whose pages are closed by anything but one of its methods (another app taking the
// screen, the window closed) counts as left without a method: its wait ends, and the tray opens
// it again. Each menu's wait ends by its own end only: a request's menu opened over the tray's
// ends alone, and the tray's stays open (and held) under it. An "ADM" that opens no menu (the
// closing, a pre-authorisation) leaves the screens as they are, as a sale does.
class TARVEXZEVORO_EXPORT ZevoroController : public QObject
{
    Q_OBJECT

public:
    ZevoroController(PaymentFacadePort &facade, AppsContainer &container, ZevoroFileManager &fileManager);
    ~ZevoroController() override;

    // True while a request is being taken, run or answered: a restart waits for its answer.
    bool commandInProgress() const;
    QString lastSaleNsu() const { return m_lastSaleNsu; }

    // Why the terminal cannot serve a request now, for the operator of the point of sale; empty
    // when it can. Not served while the start on the screens waits (the library's start-up, the
    // activation, the first administrator password): the request is answered at once, and a
    // start-up that is not on the screens any more is started again.
    virtual QString notReadyReason();
    // Why the start on the screens keeps the terminal from serving (the library's start-up, the
    // activation, the first administrator password, a new password asked for), as notReadyReason
    // words it; empty once it is done. Only reads: the local API asks it for its own requests.
    QString startNotDoneReason() const;
    virtual bool openActivationIsRequired() const;
    // Runs the command of field 000 and merges its fields into `answer`.
    virtual void switchCommand(const ZevoroMap &request, ZevoroMap &answer);
    // A sale through the sale app; null when the app gave no answer.
    virtual std::shared_ptr<Models::AbstractResponseModel> payOperation(LibDataContracts::PayRequest &payRequest);

    virtual ZevoroMap handleCheckActivityRequest(const ZevoroMap &request);
    virtual ZevoroMap handlePaymentRequest(const ZevoroMap &request);
    virtual ZevoroMap handleConfirmationRequest(const ZevoroMap &request);
    virtual ZevoroMap handleReversalRequest(const ZevoroMap &request);
    virtual ZevoroMap handleCancelationRequest(const ZevoroMap &request);
    virtual ZevoroMap handleCapturePersonalDataRequest(const ZevoroMap &request);
    virtual ZevoroMap handleAdminRequest(const ZevoroMap &request);
    virtual ZevoroMap handleAdminPreAuthorizationRequest(const ZevoroMap &request);
    virtual ZevoroMap handleAdminClosingRequest(const ZevoroMap &requestParams);
    ZevoroMap handleAdminReprintRequest(const ZevoroMap &request);
    ZevoroMap handleAdminCancelRequest(const ZevoroMap &request);
    ZevoroMap handleCancelationRequestImplementation(const ZevoroMap &request, bool reversal);

    // The fields as the screens read them: "009" -> ["0"], one list per field number.
    static QVariantMap toVariantMap(const ZevoroMap &fields);

public slots:
    // Opened from the tray while the terminal waits for its first administrator password, or for
    // the change of the one the service sent, the menu is not opened: the screens ask for that
    // password (see leadToThePasswordPage).
    virtual tarvex::zevoro::ZevoroMap processAdminMethod(bool openedBySystray = false);
    // While the terminal is brought up and no administrator password is set, or the
    // terminal-management service asked for the stored one to be changed, the screens ask the
    // operator for it: the activation app, whose entry chooses the page that is due, opened if it
    // is not on the screens; if it is, taken to the first password's page (firstPasswordDue), or
    // left on its way to the change, where its start-up ends. True when such a password is what
    // waits. Nothing else changes: a page that asks for it already stays with what the operator
    // typed. The local API's activation, its requests refused for that password, a refused
    // request of the files and the tray's menu lead here, so that the page the refusal names
    // always comes back.
    bool leadToThePasswordPage();
    virtual void abort();
    // The program ends: no request is taken any more, and the administrative menu of a request
    // that waits for the operator's choice is left without a method (the request is answered
    // "not done"). A method under way ends by the program's abort. A method that a menu's page
    // still waits for in its handler (the cancellation at its password page) is left first, and
    // the menu once that wait has returned, so that no page goes while its handler runs.
    void endWaitsForTheStop();
    virtual void finalizeAdminMenu();
    // From the screens: the pages of the menu numbered `menu` (the number it was opened with) are
    // closed. A menu still waiting for its method is left without one; the screens stay as
    // they are.
    void adminMenuPagesClosed(int menu);
    virtual void pause();
    virtual void resume();
    virtual void handleNewRequest(const tarvex::zevoro::ZevoroMap &request);
    // From the administrative menu's screens.
    QVariantMap handleAdminReprintRequest();
    QVariantMap handleAdminCancelRequest();

signals:
    // A method of the open menu ended (or the menu was left by its pages): the answer of the
    // menu on top, whose pages it hides; with no menu open, it hides the screens.
    void adminMethodFinished(tarvex::zevoro::ZevoroMap adminMethodResult);
    // The tray's menu was asked for and not opened; `reason` is for the operator.
    void adminMenuUnavailable(const QString &reason);
    // The open menu's pages were closed without a method: its wait ends as if left.
    void adminMenuLeft();
    void initialized();
    // The activation app on the screens is to ask for the first administrator password now, in
    // place of the pages it shows: the local API has activated the terminal meanwhile.
    void firstPasswordDue();

private:
    // What became of the stored sale that a "CNF" or "NCN" names (by 027, else the last sale):
    // approved and undone since, approved and confirmed (and standing), given up by the settlement
    // unconfirmed, confirmed with a cancellation whose outcome the settlement has yet to look up,
    // or none of these.
    enum class NamedSale { Other, Undone, Confirmed, GivenUp, CancelationUnsettled };
    NamedSale namedSaleNow(const ZevoroMap &request) const;
    // The answer of a "CNF" or "NCN" whose sale is undone or confirmed already: it changes nothing
    // and tells what became of the sale. None while the sale is neither.
    std::optional<ZevoroMap> answerByWhatBecameOfTheSale(const ZevoroMap &request) const;
    // The stored row of an approved sale's answer, by its reference (027) and NSU (012).
    std::optional<Entities::Transaction> storedSaleOf(const ZevoroMap &answer) const;
    // Replaces each approved sale's answer still waiting unread whose sale was undone since.
    void reviseSaleAnswersWaiting();
    // The NSU that a "CNF" or "NCN" acts on: the stored sale its 027 names, or the last sale when
    // it names none; nothing when its 027 names no sale waiting for its confirmation.
    std::optional<QString> saleNamedBy(const ZevoroMap &request) const;
    // The NSU of the stored sale that a "CNF" or "NCN" names, whatever its state; empty for none.
    QString nsuOfTheNamedSale(const ZevoroMap &request) const;
    // Answers a "CNF" or "NCN" with its sale held (SaleLocks) while its row is read and the answer
    // decided, on the global thread pool: a sale undone or confirmed already is
    // told so, one that names no waiting sale is refused, and `act` runs on the NSU it names
    // (empty: the last sale without one). Another operation on the sale decides wholly before or
    // after, so the words always tell what became of the sale.
    ZevoroMap actOnTheNamedSale(const ZevoroMap &request, const std::function<ZevoroMap(const QString &nsu)> &act);
    // Runs a method that a page of the menu calls from its QML handler, and that waits for its
    // end in a nested event loop inside that handler.
    QVariantMap runForAPage(const std::function<ZevoroMap()> &method);
    // Opens the activation app unless it is on the screens; marked open first, so that a request
    // taken while it opens does not open it again.
    void openTheActivation();

    PaymentFacadePort &m_facade;
    AppsContainer &m_container;
    ZevoroFileManager &m_fileManager;
    QString m_lastSaleNsu;
    // The command being run answers a sale (or pre-authorisation) of its own.
    bool m_answersASale = false;
    // Approved sales' answers written that may still wait unread for the point of sale.
    QList<ZevoroMap> m_saleAnswersWaiting;
    // The gate's ticket of the command being run, if it needs the PIN pad.
    OperationGate::TicketPtr m_ticket;
    bool m_handling = false;
    // The activation app is on the screens.
    bool m_activationOpen = false;
    // The program is ending.
    bool m_ending = false;
    // The number of the open menu being waited for (0 while none is), the count of menus
    // opened, and whether the wait has its answer.
    int m_adminMenu = 0;
    int m_adminMenusOpened = 0;
    bool m_adminMenuAnswered = false;
    // Methods of the menu's pages waiting inside their handlers, and whether the stop leaves
    // the menu once the last of them has returned.
    int m_pageMethodsWaiting = 0;
    bool m_leaveMenuOncePagesReturn = false;
};

} // namespace tarvex::zevoro
