import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0

// What the PIN pad says while a command runs. Later notifications update this page instead of
// opening another; a card-removal message alternates with "REMOVA O CARTÃO".
Tarvex.Page {
    id: page

    property string message
    property int status
    property int command
    property int alternationIntervalMs: 1500
    readonly property alias ledsMask: leds.ledsMask
    readonly property alias shownMessage: messageLabel.text
    readonly property bool summaryShown: header.children.length > 0
    readonly property string summaryUrl: "qrc:/QmlApplications/Apps/PaymentApp/PaymentRequestResume.qml"

    objectName: "NotificationPage"
    popEnabled: false
    abortEnabled: command === AbecsCommands.GET_CARD || command === AbecsCommands.GO_ON_CHIP
                  || command === AbecsCommands.GET_PIN || command === AbecsCommands.GET_MENU_SELECTION
                  || command === AbecsCommands.GET_CLEAR_DATA || status === TransactionStatus.CHECK_CARD_EVENT
                  || status === TransactionStatus.WAITING_TYPED_CARD || status === TransactionStatus.GETTING_PIN
    onAbort: function () { $PPComp.abort(); }

    function normalised(text) {
        var lines = String(text).trim().split("\n");
        for (var i = 0; i < lines.length; ++i)
            lines[i] = lines[i].replace(/\s+/g, " ").trim();
        return lines.join("\n");
    }

    function show(text) {
        var shown = normalised(text);
        messageLabel.text = shown;
        if (shown.indexOf("COD:") === 0 && typeof $SoundProvider !== "undefined")
            $SoundProvider.beep();
        icon.name = "";
        var upper = shown.toUpperCase();
        if (upper.indexOf("INSIRA") >= 0 && upper.indexOf("PASSE") >= 0) {
            if (upper.indexOf("APROXIME") >= 0)
                icon.name = "pay-contactless";
            if (Tarvex.Launcher.runningApp() === AppIdEnum.AUTHORIZATION && !summaryShown) {
                var summary = Qt.createComponent(summaryUrl);
                if (summary.status === Component.Ready)
                    summary.createObject(header, { width: Qt.binding(function () { return header.width; }) });
            }
        } else {
            for (var i = header.children.length - 1; i >= 0; --i)
                header.children[i].destroy();
        }
    }

    onMessageChanged: show(message)
    Component.onCompleted: show(message)

    Timer {
        id: alternation
        interval: page.alternationIntervalMs
        repeat: true
        property string remembered
        onTriggered: {
            if (messageLabel.text !== "REMOVA O CARTÃO") {
                remembered = messageLabel.text;
                messageLabel.text = "REMOVA O CARTÃO";
            } else {
                messageLabel.text = remembered;
            }
            console.log("NotificationPage: card removal message alternated");
        }
    }

    Connections {
        target: typeof $PPComp !== "undefined" ? $PPComp : null

        function onNotification(message, status, command) {
            if (command === AbecsCommands.REMOVE_CARD) {
                if (alternation.running)
                    return;
                page.status = status;
                page.command = command;
                page.message = message;
                alternation.start();
                return;
            }
            alternation.stop();
            if (command === AbecsCommands.CLOSE || message === "")
                return;
            page.status = status;
            page.command = command;
            page.message = message;
        }

        function onShowContactlessLeds(ledsMask) {
            leds.ledsMask = ledsMask;
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        LedsContactless {
            id: leds
            Layout.fillWidth: true
        }

        Item {
            id: header
            objectName: "summarySlot"
            Layout.fillWidth: true
            Layout.preferredHeight: childrenRect.height
            visible: children.length > 0
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter | Qt.AlignVCenter
            Layout.fillHeight: true
            Layout.preferredWidth: page.width * 0.8
            spacing: V.Velmora.defaultMargin

            Item {
                Layout.preferredHeight: V.Velmora.defaultMargin
                visible: page.summaryShown
            }

            QQC2.BusyIndicator {
                id: busy
                objectName: "busy"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 100
                Layout.preferredHeight: 100
                visible: page.status === TransactionStatus.PROCESSING_ONLINE
                         || page.status === TransactionStatus.VALIDATING_ONLINE
                running: visible
            }

            V.Icon {
                id: icon
                objectName: "icon"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredHeight: 100
                Layout.preferredWidth: 100 * V.Velmora.ratio
                size: 100 * V.Velmora.ratio
                color: V.Velmora.foregroundColor
                visible: !busy.visible && name !== ""
            }

            QQC2.Label {
                id: messageLabel
                objectName: "message"
                Layout.fillWidth: true
                font: V.Velmora.h4
                color: V.Velmora.primaryTextColor
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
