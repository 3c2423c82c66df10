import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Velmora.Controls 1.0 as V
import "qrc:/Tarvex/Controls/DelayedCallback.js" as DelayedCallback

// An overlay for a long operation: "in progress" until `stop(error)`, then the result for
// `displayResultTimeMs` before the success or error callback runs.
Page {
    id: loading

    enum LoadingState {
        InProgress,
        Success,
        Error
    }

    property string inProgressMessage: qsTr("PROCESSANDO...")
    property string successMessage: qsTr("SUCESSO")
    property var successCallback: null
    property string errorMessage: qsTr("ERRO ")
    property var errorCallback: null
    property int displayResultTimeMs: 3000

    // The page's state holds a LoadingState (as the text of its number).
    state: "" + Loading.InProgress
    states: [
        State { name: "" + Loading.InProgress },
        State { name: "" + Loading.Success },
        State { name: "" + Loading.Error }
    ]

    anchors.fill: parent
    anchors.margins: V.Velmora.defaultMargin
    visible: false
    popEnabled: false

    function start() {
        state = "" + Loading.InProgress;
        visible = true;
    }

    function stop(error) {
        var failure = error === undefined || error === null ? "" : String(error);
        if (failure !== "") {
            errorMessage = failure;
            state = "" + Loading.Error;
            if (typeof $SoundProvider !== "undefined")
                $SoundProvider.beep();
        } else {
            state = "" + Loading.Success;
        }
        DelayedCallback.setTimeout(loading, function () {
            if (failure !== "") {
                if (typeof errorCallback === "function")
                    errorCallback(failure);
            } else if (typeof successCallback === "function") {
                successCallback();
            }
        }, displayResultTimeMs);
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width
        spacing: V.Velmora.defaultMargin

        QQC2.BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 100
            Layout.preferredHeight: 100
            visible: loading.state === "" + Loading.InProgress
            running: visible
        }

        V.Icon {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 100
            Layout.preferredHeight: 100
            size: 100
            visible: loading.state !== "" + Loading.InProgress
            name: loading.state === "" + Loading.Success ? "check-circle" : "close-circle"
            color: loading.state === "" + Loading.Success ? V.Velmora.color("Green") : V.Velmora.color("Grey1")
        }

        QQC2.Label {
            Layout.fillWidth: true
            text: loading.state === "" + Loading.Success ? loading.successMessage
                : loading.state === "" + Loading.Error ? loading.errorMessage
                : loading.inProgressMessage
            font: V.Velmora.h3
            color: V.Velmora.primaryTextColor
            // A word longer than the page (an id in an error) is broken too, not cut at the edges.
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    Component.onCompleted: {
        if (state === "" + Loading.Error)
            stop(errorMessage);
        else if (state === "" + Loading.Success)
            stop();
    }
}
