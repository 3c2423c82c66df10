#pragma once

#include "TarvexZevoro/Zevoro/ZevoroDisk.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexZevoroFormat/ZevoroMap.h"

#include <QDir>
#include <QList>
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarvex::zevoro {

// The file side of the point-of-sale exchange: a request "zevoro.001" written into "<home>/req"
// is taken once it is complete, deleted and acknowledged with "zevoro.sts" in "<home>/resp";
// then `newRequest` hands it to the command controller, whose answer `saveResponse` writes as
// "zevoro.001" beside the acknowledgement.
//
// One command at a time, in arrival order: from the moment a request is taken until its answer is
// in place no other request is read; then the request folder is looked at again, so a request that
// arrived meanwhile is handled next. Files are written as "<name>.tmp", synced and renamed onto a
// free name only: an answer whose name the point-of-sale program has not removed yet waits (an
// error is logged) and is placed as soon as the name is free. A request is not taken while the
// previous acknowledgement is still in the answer folder: it stays in the request folder, where
// the point of sale that gave up waiting for its acknowledgement can withdraw it, and is taken
// once that acknowledgement is removed. A command starts only once its acknowledgement is in
// place; one whose acknowledgement cannot be written within the acknowledgement time is dropped
// unrun (logged), as the point of sale has given it up by then.
//
// An answer the point of sale has not taken yet (still in the answer folder, or held for its name)
// can be replaced by another: a held one before it is placed; a placed one by the new content
// written and synced aside, the old one taken back from its name, and the new one renamed onto
// it. An answer the point of sale has removed is never written again.
//
// A request is complete when its last line is the field-999 line or, without one, when its size
// has held for the settle time: the folder watcher reports a file when it appears, not while it
// grows, so a timer looks again.
class TARVEXZEVORO_EXPORT ZevoroFileManager : public QObject
{
    Q_OBJECT

public:
    // `home` empty: AppSettings::getHomePath().
    explicit ZevoroFileManager(const QString &home = QString());
    ~ZevoroFileManager() override;

    // How long a request without its 999 line must keep its size to count as complete, and how
    // often a held file is tried again.
    void setSettleTime(std::chrono::milliseconds settle);
    void setRetryInterval(std::chrono::milliseconds retry);
    // The steady time the settle time and the acknowledgement time are measured on; tests move it
    // instead of waiting.
    using Clock = std::function<std::chrono::milliseconds()>;
    void setClock(Clock clock);
    // The sync and rename steps of every file written; tests watch their order.
    void setDisk(std::shared_ptr<ZevoroDisk> disk);

    QString requestFolder() const { return m_requestFolder.path(); }
    QString answerFolder() const { return m_answerFolder.path(); }
    // True from the taking of a request until its answer is in place.
    bool commandInProgress() const;
    bool isPaused() const { return m_paused; }
    // The answer `written` still waits for the point of sale: held, or placed and not removed.
    bool answerWaits(const ZevoroMap &written) const;
    // Puts `now` in place of the answer `written` while that still waits; false when the point of
    // sale has taken it (or nothing could be written: then it stays as it was).
    bool replaceAnswer(const ZevoroMap &written, const ZevoroMap &now);

public slots:
    // Creates both folders (owner-only) and watches them. Outside a command it also deletes the
    // files left in them ("*.*"); during a command nothing of that command is touched.
    virtual void listen();
    // Writes the acknowledgement (true) or the answer (false) into the answer folder.
    virtual void saveResponse(const tarvex::zevoro::ZevoroMap &map, bool acknowledgement);
    virtual void pause();
    virtual void resume();
    // Reads, deletes, acknowledges and hands over the request file when it is complete.
    void parseRequestFile(const QString &fileName);

signals:
    void newRequest(tarvex::zevoro::ZevoroMap params);

private:
    struct Outgoing
    {
        QString name;
        ZevoroMap map;
        bool loggedHeld = false;
    };

    void requestFolderChanged();
    void answerFolderChanged();
    void lookForRequest();
    // Returns true when the file is placed.
    bool place(Outgoing &file);
    void placeHeldFiles();
    void endIfIdle();
    void startCommand(const ZevoroMap &request);
    void commandEnded();
    void cleanFolder(const QDir &folder);

    QString m_home;
    QFileSystemWatcher m_requestWatcher;
    QFileSystemWatcher m_answerWatcher;
    QString m_fileName = QStringLiteral("zevoro.001");
    QDir m_requestFolder;
    QDir m_answerFolder;
    bool m_paused = false;
    // The folders are known only after `listen`: nothing is read or written before, never
    // against the current folder.
    bool m_listening = false;
    // A request has been taken and its answer is not in place yet.
    bool m_busy = false;
    // The controller is running the command (inside `newRequest`).
    bool m_running = false;
    // Files not placed yet, in the order they are due.
    QList<Outgoing> m_held;
    // The answer placed last, which waits for the point of sale while its file is there.
    std::optional<ZevoroMap> m_placedAnswer;
    // The request whose acknowledgement is held: it starts once that is placed, or is dropped
    // when that is not placed by the time due.
    std::optional<ZevoroMap> m_awaitingAcknowledgement;
    std::chrono::milliseconds m_acknowledgementDue{0};
    // Well inside the point of sale's own wait for the acknowledgement (five seconds).
    std::chrono::milliseconds m_acknowledgementTime{2000};
    // The request waiting for the previous acknowledgement's removal was logged.
    bool m_loggedWaitingForAcknowledgement = false;
    // The size of an incomplete request the last time it was looked at, and since when.
    qint64 m_settlingSize = -1;
    std::chrono::milliseconds m_settlingSince{0};
    Clock m_clock;
    std::shared_ptr<ZevoroDisk> m_disk;
    std::chrono::milliseconds m_settleTime{200};
    QTimer m_settleTimer;
    QTimer m_retryTimer;
};

} // namespace tarvex::zevoro
