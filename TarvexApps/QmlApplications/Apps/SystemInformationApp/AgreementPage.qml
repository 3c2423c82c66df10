import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Tarvex.Controls 1.0 as Tarvex

// The acceptance terms, as the launcher reads them.
Tarvex.ScrollablePage {
    id: page

    title: qsTr("Termo de aceite")

    QQC2.Label {
        id: terms
        objectName: "terms"
        width: parent.width
        padding: 10
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignJustify
        text: Tarvex.Launcher.readLicense()
    }

    Component.onCompleted: {
        terms.text = Tarvex.Launcher.readLicense();
        console.log("license " + terms.text);
    }
}
