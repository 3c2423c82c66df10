import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex

Tarvex.Page {
    id: page

    readonly property bool isZevoro: typeof $Zevoro !== "undefined"
    property bool testTransactionDone: false

    title: qsTr("Ativação")
    popEnabled: false
    abortEnabled: isZevoro
    onAbort: function () {
        Tarvex.Launcher.close();
        $ActivationApp.activationFinished("");
        if (isZevoro)
            $Zevoro.finalizeAdminMenu();
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width * 0.9
        spacing: V.Velmora.defaultMargin

        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: page.width / 2
            Layout.preferredHeight: page.width / 4
            fillMode: Image.PreserveAspectFit
            source: $MerchantSettings.getCustomLogoPath()
        }
        QQC2.Label {
            Layout.fillWidth: true
            text: qsTr("Pronto!")
            font: V.Velmora.h1
            color: V.Velmora.primaryTextColor
            horizontalAlignment: Text.AlignHCenter
        }
        QQC2.Label {
            objectName: "outcome"
            Layout.fillWidth: true
            text: page.testTransactionDone ? qsTr("A venda de teste foi um sucesso!")
                                           : qsTr("Ativação concluída com sucesso!")
            font: V.Velmora.h4
            color: V.Velmora.primaryTextColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
    }

    footer: Tarvex.Footer {
        Tarvex.ButtonConfirm {
            text: qsTr("Começar a vender!")
            onClicked: Tarvex.Launcher.close()
        }
    }
}
