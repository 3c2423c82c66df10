#include "TarvexZevoro/Zevoro/ZevoroFileManager.h"

#include "TarvexZevoroFormat/ZevoroSerializer.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QTextStream>

namespace tarvex::zevoro {

namespace {

// Whether the last line of the request is its end line (field 999 with a value): a request
// written in one go by a point-of-sale program ends with it.
bool endsWithEndLine(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QTextStream stream(&buffer);
    stream.setEncoding(QStringConverter::System);
    stream.setAutoDetectUnicode(true);
    QString last;
    QString line;
    while (stream.readLineInto(&line)) {
        if (!line.trimmed().isEmpty())
            last = line;
    }
    // Ends mid-line: the writer is not done with the end line.
    if (!bytes.endsWith('\n') && !bytes.endsWith(QByteArray("\n\0", 2)))
        return false;
    QTextStream lastLine(&last);
    return ZevoroSerializer::parse(lastLine).contains(Field::End);
}

ZevoroMap parseBytes(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ZevoroSerializer::read(buffer);
}

void makeOwnerOnly(const QString &folder)
{
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                      | QFile::WriteUser | QFile::ExeUser);
}

} // namespace

ZevoroFileManager::ZevoroFileManager(const QString &home)
    : QObject(nullptr), m_home(home),
      m_clock([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now().time_since_epoch());
      }),
      m_disk(std::make_shared<ZevoroDisk>())
{
    registerZevoroMap();
    m_settleTimer.setSingleShot(true);
    m_retryTimer.setInterval(std::chrono::milliseconds(250));
    connect(&m_requestWatcher, &QFileSystemWatcher::directoryChanged, this, &ZevoroFileManager::requestFolderChanged,
            Qt::DirectConnection);
    connect(&m_answerWatcher, &QFileSystemWatcher::directoryChanged, this, &ZevoroFileManager::answerFolderChanged,
            Qt::DirectConnection);
    connect(&m_settleTimer, &QTimer::timeout, this, &ZevoroFileManager::lookForRequest);
    connect(&m_retryTimer, &QTimer::timeout, this, &ZevoroFileManager::placeHeldFiles);
}

ZevoroFileManager::~ZevoroFileManager() = default;

void ZevoroFileManager::setSettleTime(std::chrono::milliseconds settle)
{
    m_settleTime = settle;
}

void ZevoroFileManager::setRetryInterval(std::chrono::milliseconds retry)
{
    m_retryTimer.setInterval(retry);
}

void ZevoroFileManager::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void ZevoroFileManager::setDisk(std::shared_ptr<ZevoroDisk> disk)
{
    m_disk = std::move(disk);
}

bool ZevoroFileManager::commandInProgress() const
{
    return m_busy;
}

void ZevoroFileManager::listen()
{
    const QString home = m_home.isEmpty() ? AppSettings::getHomePath() : m_home;
    qDebug() << "LISTEN DIR:" << home;

    m_requestFolder.setPath(home + QStringLiteral("/req"));
    if (!m_requestFolder.exists()) {
        qDebug() << "Req dir not exists";
        const bool made = QDir().mkpath(m_requestFolder.path());
        qDebug() << "Create req dir:" << (made ? "true" : "false");
    }
    makeOwnerOnly(m_requestFolder.path());
    m_answerFolder.setPath(home + QStringLiteral("/resp"));
    if (!m_answerFolder.exists()) {
        qDebug() << "Resp dir not exists";
        const bool made = QDir().mkpath(m_answerFolder.path());
        qDebug() << "Resp dir:" << (made ? "true" : "false");
    }
    makeOwnerOnly(m_answerFolder.path());
    const bool firstListen = !m_listening;
    m_listening = true;

    // Left-overs of an earlier run go, once: listening again (after the activation screens close)
    // keeps what the point-of-sale program wrote meanwhile. The files of a running command (its
    // acknowledgement, its held answer, a request waiting for it) stay too, or the point-of-sale
    // program would lose them.
    if (firstListen && !m_busy) {
        cleanFolder(m_requestFolder);
        cleanFolder(m_answerFolder);
        m_settlingSize = -1;
    } else if (m_busy) {
        qDebug() << "A command is running: its exchange files are kept";
    }

    if (m_requestFolder.exists() && !m_requestWatcher.directories().contains(m_requestFolder.path()))
        m_requestWatcher.addPath(m_requestFolder.path());
    if (m_answerFolder.exists() && !m_answerWatcher.directories().contains(m_answerFolder.path()))
        m_answerWatcher.addPath(m_answerFolder.path());
}

void ZevoroFileManager::cleanFolder(const QDir &folder)
{
    if (!folder.exists())
        return;
    const QStringList files = folder.entryList({QStringLiteral("*.*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : files)
        QFile::remove(folder.filePath(name));
}

void ZevoroFileManager::pause()
{
    m_paused = true;
}

void ZevoroFileManager::resume()
{
    m_paused = false;
    // A request written while paused is there already; its folder may not change again.
    QMetaObject::invokeMethod(this, &ZevoroFileManager::lookForRequest, Qt::QueuedConnection);
}

void ZevoroFileManager::requestFolderChanged()
{
    lookForRequest();
}

void ZevoroFileManager::answerFolderChanged()
{
    if (!m_held.isEmpty())
        placeHeldFiles();
    else if (!m_busy)
        // The previous acknowledgement may have gone: a request that waited for it is taken now.
        lookForRequest();
}

void ZevoroFileManager::lookForRequest()
{
    if (m_paused || m_busy || !m_listening)
        return;
    parseRequestFile(m_fileName);
}

void ZevoroFileManager::parseRequestFile(const QString &fileName)
{
    if (m_busy || !m_listening)
        return;
    // Only a plain name inside the request folder.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || fileName == QStringLiteral(".") || fileName == QStringLiteral("..")) {
        qWarning() << "Not a request file name:" << fileName;
        return;
    }
    const QString path = m_requestFolder.filePath(fileName);
    QFile file(path);
    if (!file.exists()) {
        m_loggedWaitingForAcknowledgement = false;
        m_settlingSize = -1;
        m_settleTimer.stop();
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        // Still held open by its writer on some systems: look again shortly.
        m_settleTimer.start(m_settleTime);
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    if (!endsWithEndLine(bytes)) {
        // Without its end line a request is complete only once its size has held for the
        // settle time; until then it is neither acknowledged, run nor deleted.
        if (bytes.size() != m_settlingSize) {
            m_settlingSize = bytes.size();
            m_settlingSince = m_clock();
            m_settleTimer.start(m_settleTime);
            return;
        }
        const auto waited = m_clock() - m_settlingSince;
        if (waited < m_settleTime) {
            if (!m_settleTimer.isActive())
                m_settleTimer.start(m_settleTime - waited);
            return;
        }
    }
    m_settlingSize = -1;
    m_settleTimer.stop();

    // The acknowledgement of this request could not be written while the previous one is still
    // there, and the point of sale gives up on a request that is not acknowledged in time. Left in
    // the request folder, the request is the point of sale's to withdraw; it is taken once the
    // previous acknowledgement is removed (the answer folder's change looks again).
    const QString acknowledgementName = FileName::acknowledgement();
    if (m_answerFolder.exists(acknowledgementName)) {
        if (!m_loggedWaitingForAcknowledgement) {
            qWarning().noquote() << QStringLiteral("A request waits in the request folder: the previous %1 is still in "
                                                   "the answer folder")
                                        .arg(acknowledgementName);
            m_loggedWaitingForAcknowledgement = true;
        }
        return;
    }
    m_loggedWaitingForAcknowledgement = false;

    // A request that cannot be removed would be read again and run twice: it waits instead.
    if (!QFile::remove(path)) {
        qCritical() << "The request file could not be removed; it is taken once it can be:" << file.errorString();
        m_settleTimer.start(m_settleTime);
        return;
    }

    ZevoroMap request = parseBytes(bytes);
    if (request.isEmpty()) {
        qWarning() << "A request without any field was removed unanswered";
        return;
    }

    ZevoroMap acknowledgement;
    for (int field : {Field::Command, Field::Identifier, Field::End}) {
        if (!request.contains(field))
            request.insert(field, QStringList());
        acknowledgement.insert(field, request.value(field));
    }

    m_busy = true;
    m_awaitingAcknowledgement = request;
    m_acknowledgementDue = m_clock() + m_acknowledgementTime;
    saveResponse(acknowledgement, true);
}

void ZevoroFileManager::saveResponse(const ZevoroMap &map, bool acknowledgement)
{
    QString name = m_fileName;
    if (acknowledgement)
        name.replace(QStringLiteral("001"), QStringLiteral("sts"));
    m_held.append(Outgoing{name, map});
    placeHeldFiles();
}

bool ZevoroFileManager::place(Outgoing &file)
{
    if (!m_listening)
        return false;
    const QString target = m_answerFolder.filePath(file.name);
    const QString temporary = FileName::temporary(target);
    if (QFile::exists(target)) {
        if (!file.loggedHeld) {
            qCritical().noquote() << QStringLiteral("%1 is still in the answer folder: the new one waits until the "
                                                    "point-of-sale program removes it")
                                         .arg(file.name);
            file.loggedHeld = true;
        }
        return false;
    }

    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (!file.loggedHeld) {
            qWarning() << "The file" << temporary << "could not be opened:" << out.errorString();
            file.loggedHeld = true;
        }
        return false;
    }
    ZevoroSerializer::write(file.map, out);
    const bool written = out.flush() && m_disk->sync(out) && out.error() == QFileDevice::NoError;
    out.close();
    // Renaming never replaces: a name taken meanwhile leaves the new content waiting.
    if (!written || !m_disk->rename(temporary, target)) {
        QFile::remove(temporary);
        if (!file.loggedHeld) {
            qCritical() << "The file" << target << "could not be placed; it is tried again";
            file.loggedHeld = true;
        }
        return false;
    }
    if (file.loggedHeld)
        qInfo().noquote() << file.name << "placed after waiting";
    return true;
}

bool ZevoroFileManager::answerWaits(const ZevoroMap &written) const
{
    for (const Outgoing &file : m_held) {
        if (file.name == m_fileName && file.map == written)
            return true;
    }
    return m_listening && m_placedAnswer && *m_placedAnswer == written
           && QFile::exists(m_answerFolder.filePath(m_fileName));
}

bool ZevoroFileManager::replaceAnswer(const ZevoroMap &written, const ZevoroMap &now)
{
    for (Outgoing &file : m_held) {
        if (file.name == m_fileName && file.map == written) {
            file.map = now;
            return true;
        }
    }
    if (!answerWaits(written))
        return false;

    // Written and synced aside first: the point of sale never finds the name empty for longer
    // than two renames, nor a partial file under it.
    const QString target = m_answerFolder.filePath(m_fileName);
    const QString temporary = FileName::temporary(target);
    const QString takenBack = target + QStringLiteral(".old");
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCritical() << "The answer waiting could not be replaced:" << temporary << out.errorString();
        return false;
    }
    ZevoroSerializer::write(now, out);
    const bool synced = out.flush() && m_disk->sync(out) && out.error() == QFileDevice::NoError;
    out.close();
    if (!synced) {
        QFile::remove(temporary);
        qCritical() << "The answer waiting could not be replaced: its new content could not be written";
        return false;
    }
    // Taken back by a rename, which fails once the point of sale has removed it: an answer it has
    // taken is not answered again.
    QFile::remove(takenBack);
    if (!m_disk->rename(target, takenBack)) {
        QFile::remove(temporary);
        m_placedAnswer.reset();
        qInfo() << "The answer was taken by the point of sale before it could be replaced";
        return false;
    }
    if (!m_disk->rename(temporary, target)) {
        // Its name is free: the new answer is placed as soon as it can be, never the old one again.
        QFile::remove(temporary);
        qCritical() << "The new answer could not be renamed into place; it is tried again";
        m_held.prepend(Outgoing{m_fileName, now, true});
        if (!m_retryTimer.isActive())
            m_retryTimer.start();
    } else {
        m_placedAnswer = now;
    }
    QFile::remove(takenBack);
    return true;
}

void ZevoroFileManager::placeHeldFiles()
{
    while (!m_held.isEmpty()) {
        if (!place(m_held.first())) {
            if (m_awaitingAcknowledgement && m_held.first().name != m_fileName && m_clock() >= m_acknowledgementDue) {
                // Past its time the point of sale has given the request up: run later, it would
                // make a sale nobody waits for and leave its answer to the next exchange.
                qCritical() << "The acknowledgement of a request could not be written in time: the request is "
                               "dropped without running";
                m_held.removeFirst();
                m_awaitingAcknowledgement.reset();
                continue;
            }
            if (!m_retryTimer.isActive())
                m_retryTimer.start();
            return;
        }
        const bool acknowledgementPlaced = m_held.first().name != m_fileName;
        if (!acknowledgementPlaced)
            m_placedAnswer = m_held.first().map;
        m_held.removeFirst();
        if (acknowledgementPlaced && m_awaitingAcknowledgement) {
            const ZevoroMap request = *m_awaitingAcknowledgement;
            m_awaitingAcknowledgement.reset();
            // Counts as running from here, so the exchange stays busy until the command is done.
            m_running = true;
            // The command runs from the event loop, not inside the watcher's or the timer's signal.
            QMetaObject::invokeMethod(this, [this, request] { startCommand(request); }, Qt::QueuedConnection);
        }
    }
    m_retryTimer.stop();
    endIfIdle();
}

void ZevoroFileManager::startCommand(const ZevoroMap &request)
{
    m_running = true;
    emit newRequest(request);
    m_running = false;
    commandEnded();
}

void ZevoroFileManager::commandEnded()
{
    endIfIdle();
}

void ZevoroFileManager::endIfIdle()
{
    if (!m_busy || m_running || m_awaitingAcknowledgement || !m_held.isEmpty())
        return;
    m_busy = false;
    // A request that arrived during the command is next.
    QMetaObject::invokeMethod(this, &ZevoroFileManager::lookForRequest, Qt::QueuedConnection);
}

} // namespace tarvex::zevoro
