import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0 as Tarvex

// The charges that wait for confirmation, read again whenever the back end has a new list (after
// an action, or when the settlement changed the stored rows). Opened at start-up, it closes by
// itself once there is none left; opened by the operator, it stays until left.
Tarvex.Page {
    id: page

    property bool onStartup: false
    property var charges: []
    property bool firstRefreshDone: false

    readonly property string folder: "qrc:/QmlApplications/Apps/PendingChargesApp/"

    objectName: "PendingChargesPage"
    title: qsTr("Transações pendentes")
    abortEnabled: true
    onAbort: function () { page.leave(); }

    function leave() {
        if (typeof $Zevoro !== "undefined")
            $Zevoro.finalizeAdminMenu();
        Tarvex.Launcher.close();
    }

    function refreshed() {
        page.charges = $PendingChargesApp.getPendingCharges();
        var first = !page.firstRefreshDone;
        page.firstRefreshDone = true;
        // The launcher closes whatever app is on top: only while this list is the top page may it
        // close (at its first list it may still be coming in). Under a detail page, or under an
        // app the operator opened before the first list came, it closes when shown again.
        var view = page.QQC2.StackView.view;
        var onTop = view ? view.currentItem === page : false;
        if (page.onStartup && page.charges.length === 0
                && ((first && onTop) || page.QQC2.StackView.status === QQC2.StackView.Active))
            Tarvex.Launcher.close();
    }

    function hourAndMinute(text) {
        var when = new Date(text);
        return isNaN(when.getTime()) ? "" : Qt.formatDateTime(when, "HH:mm");
    }

    function openDetails(charge) {
        var when = new Date(charge.dateTime);
        Tarvex.Launcher.push(folder + "PendingChargesDetailPage.qml", {
            nsu: charge.nsu,
            details: [
                { label: qsTr("DOC TEF"), value: charge.nsu },
                { label: qsTr("Valor"), value: charge.amount },
                { label: qsTr("Cartão"), value: charge.cardNumber },
                { label: qsTr("Modalidade"), value: charge.paymentType },
                { label: qsTr("Data/hora"), value: isNaN(when.getTime()) ? "" : Qt.formatDateTime(when, "dd/MM HH:mm") }
            ]
        });
    }

    // Back from the detail page: a start-up list that has been emptied closes the app.
    QQC2.StackView.onActivated: {
        if (page.onStartup && page.firstRefreshDone && page.charges.length === 0)
            Tarvex.Launcher.close();
    }

    Component.onCompleted: {
        $PendingChargesApp.updatePendingChargesFinished.connect(page.refreshed);
        $PendingChargesApp.updatePendingCharges();
    }
    Component.onDestruction: $PendingChargesApp.updatePendingChargesFinished.disconnect(page.refreshed)

    QQC2.Label {
        anchors.centerIn: parent
        visible: page.firstRefreshDone && page.charges.length === 0
        text: qsTr("Nenhuma transação pendente")
        font: V.Velmora.h5
        color: V.Velmora.primaryTextColor
    }

    ListView {
        id: list
        objectName: "pendingList"
        anchors.fill: parent
        anchors.margins: V.Velmora.defaultMargin / 2
        clip: true
        model: page.charges
        delegate: Item {
            id: row
            required property var modelData
            required property int index
            width: ListView.view.width
            height: 60

            RowLayout {
                anchors.fill: parent
                spacing: V.Velmora.defaultMargin / 2
                ColumnLayout {
                    Layout.preferredWidth: 70
                    spacing: 0
                    Tarvex.CardBrandIcon {
                        Layout.alignment: Qt.AlignHCenter
                        brand: row.modelData.brandCode
                    }
                    QQC2.Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: row.modelData.paymentType
                        font: V.Velmora.h6
                        color: V.Velmora.primaryTextColor
                    }
                }
                QQC2.Label {
                    Layout.fillWidth: true
                    text: row.modelData.amount
                    font: V.Velmora.h5
                    color: V.Velmora.primaryTextColor
                }
                QQC2.Label {
                    text: page.hourAndMinute(row.modelData.dateTime)
                    font: V.Velmora.h5
                    color: V.Velmora.primaryTextColor
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: page.openDetails(row.modelData)
            }
        }
    }
}
