import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Velmora.Controls 1.0 as V
import Tarvex.Enums 1.0
import Tarvex.Controls 1.0 as Tarvex

// The program's one window: small, frameless and on top, carrying the launcher's page stack.
// At start it runs the activation app and then the pending-transactions app; a point-of-sale
// sale shows its pages over them too.
V.ApplicationWindow {
    id: window

    property int headerX: 0
    property int headerY: 0
    property bool dragging: false
    readonly property Item page: stack.currentItem

    width: 300
    height: 375
    x: (Screen.width - width) / 2
    y: (Screen.height - height) / 2
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Window
    color: "transparent"
    title: Qt.application.name

    palette.text: V.Velmora.primaryTextColor
    palette.windowText: V.Velmora.primaryTextColor
    palette.window: V.Velmora.backgroundColor
    palette.button: V.Velmora.secondaryColor
    palette.dark: V.Velmora.secondaryColor

    function abort() {
        if (typeof $Zevoro !== "undefined")
            $Zevoro.abort();
        window.hide();
    }

    background: Rectangle {
        radius: 5
        border.width: 5
        border.color: V.Velmora.primaryColor
        color: V.Velmora.backgroundColor
    }

    header: Column {
        topPadding: 5

        Tarvex.ToolBar {
            id: bar
            objectName: "toolBar"
            width: window.width
            title: window.page && window.page.title !== undefined ? window.page.title : ""
            visible: !window.page || window.page.toolbarVisible === true
            leftIcon: stack.depth > 1 && window.page && window.page.popEnabled === true ? "chevron-left" : ""
            rightIcon: window.page && window.page.abortEnabled === true ? "cancel" : ""
            onLeftClicked: window.page.pop()
            onRightClicked: window.page.abort()

            MouseArea {
                anchors.fill: parent
                // A press on an icon goes to the icon.
                propagateComposedEvents: true
                onPressed: function (mouse) {
                    if (bar.leftMouseHovering || bar.rightMouseHovering) {
                        mouse.accepted = false;
                        return;
                    }
                    window.dragging = true;
                    window.headerX = mouse.x;
                    window.headerY = mouse.y;
                }
                onPositionChanged: function (mouse) {
                    if (!window.dragging)
                        return;
                    window.x += mouse.x - window.headerX;
                    window.y += mouse.y - window.headerY;
                }
                onReleased: window.dragging = false
            }
        }
    }

    Tarvex.StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        anchors.leftMargin: 5
        anchors.rightMargin: 5
        anchors.bottomMargin: 5
        focus: true

        Keys.onPressed: function (event) {
            if (event.key === Qt.Key_Escape || event.key === Qt.Key_Cancel) {
                if (bar.rightIcon === "") {
                    if (bar.leftIcon !== "" && !(typeof $PaymentApp !== "undefined" && $PaymentApp.paymentInProgress())) {
                        Tarvex.Launcher.close();
                        window.abort();
                    }
                } else {
                    bar.clickRight();
                }
                event.accepted = true;
            } else if (event.key === Qt.Key_Backspace) {
                bar.clickLeft();
                event.accepted = true;
            }
        }

        onDepthChanged: {
            if (depth === 0 && window.visible)
                window.close();
            else if (depth > 0 && !window.visible)
                window.show();
        }
    }

    footer: Rectangle {
        implicitHeight: 20
        color: V.Velmora.primaryColor

        Text {
            anchors.right: parent.right
            anchors.rightMargin: 5
            anchors.verticalCenter: parent.verticalCenter
            text: Qt.application.version + " (" + (typeof $environment !== "undefined" ? $environment : "") + ")"
            color: "white"
            font.pixelSize: parent.height * 0.8
        }
    }

    Connections {
        target: typeof $MerchantSettings !== "undefined" ? $MerchantSettings : null
        function onMerchantSettingsChanged() {
            var customization = $MerchantSettings.customization;
            if (customization.primaryColor)
                window.V.Velmora.primaryColor = customization.primaryColor;
            if (customization.secondaryColor)
                window.V.Velmora.secondaryColor = customization.secondaryColor;
        }
    }

    // The window opened the sale app for a point-of-sale sale that has not ended yet, at this
    // place of the stack.
    property bool saleShown: false
    property int saleFrom: -1

    // A point-of-sale sale's pages (the payment type, amount or instalments it leaves to the
    // operator, its progress): the sale app opens over whatever the window shows, and when the
    // sale ends the operator's pages under it come back as they were: the start-up's (the
    // activation's test-sale offer or end page, the start-up's pending list), which leave only as
    // they always do, and the tray's administrative menu with the page opened from it. Otherwise
    // it closes the screen with whatever it was opened over (a request's menu counts as left). The
    // activation's own test sale is its page's: that page opens and closes the sale app itself.
    Connections {
        id: saleConnections
        objectName: "saleConnections"
        target: typeof $PaymentApp !== "undefined" ? $PaymentApp : null

        function onPayStarted() {
            if ($PaymentApp.testSaleRunning())
                return;
            console.log("onPayStarted");
            window.saleShown = true;
            window.saleFrom = stack.depth;
            window.show();
            window.requestActivate();
            Tarvex.Launcher.open(AppIdEnum.AUTHORIZATION, { posFlow: false });
        }
        function onPaymentFinished(errorMessage) {
            if (!window.saleShown)
                return;
            window.saleShown = false;
            console.log("onPaymentFinished", errorMessage);
            if (Tarvex.Launcher.backToOperatorPages(window.saleFrom))
                return;
            window.close();
            stack.clear();
            Tarvex.Launcher.closeIfRunning(AppIdEnum.AUTHORIZATION);
        }
    }

    // A notice for the operator over whatever the window shows (the tray's menu asked for while
    // it cannot open, the tray's restart waiting for an operation). It leaves the pages alone and
    // goes by itself or at a click; a window shown only for it closes again unless a page has come
    // meanwhile.
    property int noticeTimeMs: 6000

    function showNotice(text) {
        notice.text = text;
        if (!window.visible) {
            notice.openedWindow = true;
            window.show();
        }
        window.raise();
        window.requestActivate();
        notice.visible = true;
        noticeTimer.restart();
    }

    function dismissNotice() {
        noticeTimer.stop();
        notice.visible = false;
        if (notice.openedWindow && stack.depth === 0)
            window.close();
        notice.openedWindow = false;
    }

    Rectangle {
        id: notice
        objectName: "operatorNotice"

        property alias text: noticeText.text
        property bool openedWindow: false

        visible: false
        z: 10
        anchors.centerIn: parent
        width: parent.width - 2 * V.Velmora.defaultMargin
        height: noticeText.implicitHeight + 2 * V.Velmora.defaultMargin
        radius: 5
        color: V.Velmora.backgroundColor
        border.width: 2
        border.color: V.Velmora.primaryColor

        Text {
            id: noticeText
            objectName: "operatorNoticeText"
            anchors.centerIn: parent
            width: parent.width - 2 * V.Velmora.defaultMargin
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: V.Velmora.h5
            color: V.Velmora.primaryTextColor
        }

        MouseArea {
            anchors.fill: parent
            onClicked: window.dismissNotice()
        }
    }

    Timer {
        id: noticeTimer
        interval: window.noticeTimeMs
        onTriggered: window.dismissNotice()
    }

    Connections {
        target: typeof $Zevoro !== "undefined" ? $Zevoro : null
        function onAdminMenuUnavailable(reason) {
            window.showNotice(reason);
        }
        // The local API activated the terminal while the activation app waited for the operator
        // (on its welcome, or on the way to an activation of its own): its pages give way to the
        // password page an activation on the screens leads to, unless it shows that one already.
        function onFirstPasswordDue() {
            if (Tarvex.Launcher.runningApp() !== AppIdEnum.ACTIVATION)
                return;
            if (stack.find(function (item) { return item.objectName === "SetAdminPasswordPage"; }))
                return;
            stack.replace(null, "qrc:/QmlApplications/Apps/ActivationApp/SetAdminPasswordPage.qml", {},
                          QQC2.StackView.Immediate);
            window.show();
            window.raise();
            window.requestActivate();
        }
    }

    Component.onCompleted: {
        Tarvex.Launcher.view = stack;
        Tarvex.Launcher.window = window;
        Tarvex.Launcher.open(AppIdEnum.ACTIVATION, {}, function () {
            Tarvex.Launcher.open(AppIdEnum.PENDING_TRANSACTIONS, { onStartup: true });
        });
        window.show();
    }
}
