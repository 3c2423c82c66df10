#pragma once

#include "TarvexZevoro/MerchantSettingsOld.h"
#include "TarvexZevoro/Zevoro/ZevoroController.h"
#include "TarvexZevoro/Zevoro/ZevoroFileManager.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QSystemTrayIcon>
#include <QUrl>

#include <memory>

namespace tarvex {

class AppsContainer;
class Modules;
class PaymentFacadePort;
class PPCompCallbacks;
class ProgramExit;
class TransactionalSettingsProvider;
class UpdaterProvider;

namespace zevoro {

// The root of the graphical user interface: the QML engine with the program's context
// properties and the main window, the merchant settings of the screens, the POS file exchange
// and the tray icon with its menu. The tray's "Reiniciar" ends the program through `programExit`,
// which waits for a running payment first (also when another end waits for it already); chosen
// again during that wait, it ends that payment as a stop signal does, and the wait with it.
class TARVEXZEVORO_EXPORT ZevoroView : public QObject
{
    Q_OBJECT

public:
    static QUrl mainWindowUrl() { return QUrl(QStringLiteral("qrc:/View/qml/main.qml")); }

    ZevoroView(PaymentFacadePort &paymentFacade, PPCompCallbacks &callbacks, AppsContainer &container,
               ProgramExit &programExit, const QUrl &mainUrl = mainWindowUrl());
    ~ZevoroView() override;

    QQmlApplicationEngine &engine() { return m_engine; }
    ZevoroController &controller() { return m_controller; }
    ZevoroFileManager &fileManager() { return m_fileManager; }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon.get(); }
    QMenu *trayMenu() const { return m_trayMenu.get(); }
    QAction *pauseAction() const { return m_pause; }
    QAction *resumeAction() const { return m_resume; }
    QAction *restartAction() const { return m_restart; }
    QAction *adminMenuAction() const { return m_adminMenu; }
    QAction *systemInformationAction() const { return m_systemInformation; }
    // A short text for the operator over whatever the window shows (the main window's notice).
    void showNotice(const QString &text);

private:
    void createSystemTrayIcon();

    PaymentFacadePort &m_paymentFacade;
    AppsContainer &m_container;
    ProgramExit &m_programExit;
    UnitOfWork m_unitOfWork;
    std::unique_ptr<Modules> m_modules;
    std::unique_ptr<UpdaterProvider> m_updater;
    std::unique_ptr<TransactionalSettingsProvider> m_transactionalSettings;
    MerchantSettingsOld m_merchantSettings;
    ZevoroFileManager m_fileManager;
    ZevoroController m_controller;
    // After every object the screens are given, so that it is destroyed before them: the QML
    // objects go first, while what their bindings and handlers call is still there.
    QQmlApplicationEngine m_engine;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    std::unique_ptr<QMenu> m_trayMenu;
    QAction *m_pause = nullptr;
    QAction *m_resume = nullptr;
    QAction *m_restart = nullptr;
    QAction *m_adminMenu = nullptr;
    QAction *m_systemInformation = nullptr;
    // How many times the operator has chosen "Reiniciar" in this run.
    int m_restartChosen = 0;
};

} // namespace zevoro
} // namespace tarvex
