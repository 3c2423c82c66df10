import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.Enums 1.0

// The home page of a terminal without POS integration: logo, the invitation to sell, the card
// brands; a digit starts a sale with that amount, Enter opens the menu.
Tarvex.Page {
    id: page

    property string paymentAppLocation

    title: typeof $MerchantSettings !== "undefined" ? $MerchantSettings.fantasyName : ""
    popEnabled: false
    focus: true

    function openMenu() {
        Tarvex.Launcher.push("qrc:/QmlApplications/Apps/LauncherApp/AppMenuPage.qml", {});
    }

    function showLowPower() {
        Tarvex.Launcher.delayedPush("qrc:/QmlApplications/Apps/LauncherApp/LowPowerPage.qml", {});
    }

    Keys.onPressed: function (event) {
        if (event.key === Qt.Key_NumLock || event.key === Qt.Key_Enter || event.key === Qt.Key_Return) {
            openMenu();
            event.accepted = true;
        } else if (event.key >= Qt.Key_1 && event.key <= Qt.Key_9) {
            Tarvex.Launcher.open(AppIdEnum.AUTHORIZATION, { initialAmount: event.key - Qt.Key_0 });
            event.accepted = true;
        }
    }

    onVisibleChanged: {
        if (visible)
            forceActiveFocus();
    }

    // Current page of the stack: waits for cards (or shows the battery page); otherwise not.
    readonly property bool isCurrent: QQC2.StackView.status === QQC2.StackView.Active
    property bool current: false
    function followStack() {
        if (isCurrent === current)
            return;
        current = isCurrent;
        if (current) {
            if (typeof $PowerProvider !== "undefined" && $PowerProvider.status === PowerStatus.DISCHARGED)
                showLowPower();
            else if (typeof $CardProvider !== "undefined")
                $CardProvider.startCheckCardEvent();
        } else if (typeof $CardProvider !== "undefined") {
            $CardProvider.stopCheckCardEvent();
        }
    }
    onIsCurrentChanged: followStack()
    Component.onCompleted: followStack()

    Connections {
        target: typeof $CardProvider !== "undefined" ? $CardProvider : null
        enabled: page.visible
        function onCardEvent(cardType) {
            Tarvex.Launcher.open(AppIdEnum.AUTHORIZATION, { cardType: cardType });
        }
    }

    Connections {
        target: typeof $PowerProvider !== "undefined" ? $PowerProvider : null
        enabled: page.visible
        function onBatteryStatusChanged(status) {
            if (status === PowerStatus.DISCHARGED)
                page.showLowPower();
        }
    }

    EmvTablesHelper {
        id: tables
        visible: page.visible
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: V.Velmora.defaultMargin

        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: page.width * 0.6
            Layout.preferredHeight: page.width * 0.3
            fillMode: Image.PreserveAspectFit
            source: typeof $MerchantSettings !== "undefined" ? $MerchantSettings.getCustomLogoPath() : ""
        }

        QQC2.Label {
            Layout.fillWidth: true
            text: Qt.platform.os === "android" ? qsTr("Insira ou\npasse o cartão")
                                               : qsTr("Insira o cartão ou \ndigite o valor da venda")
            font: V.Velmora.h4
            color: V.Velmora.primaryTextColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }

        BrandList {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }

    footer: Tarvex.Footer {
        Tarvex.Button {
            outlined: true
            text: qsTr("Venda")
            onClicked: Tarvex.Launcher.open(AppIdEnum.AUTHORIZATION, {})
        }
        Tarvex.Button {
            text: qsTr("Menu")
            onClicked: page.openMenu()
        }
    }
}
