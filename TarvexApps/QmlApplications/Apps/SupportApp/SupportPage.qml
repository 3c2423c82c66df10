import QtQuick 2.15
import Tarvex.Apps 1.0
import Tarvex.Controls 1.0 as Tarvex

// Switches the log's detailed output (debug and info) on for six hours, or off again.
Tarvex.ListOptionsPage {
    id: supportPage

    // The configurations menu's entry and the password typed to open the page.
    property string page: ""
    property string password
    property string name

    readonly property var entries: [
        { name: qsTr("Logs de Debug e Info"), type: Tarvex.ListOptionsView.Switch,
          checked: support.debugInfoLogIsEnabled(), subText: endText(), action: "debugInfoLog" }
    ]

    function endText() {
        if (!support.debugInfoLogIsEnabled())
            return "";
        return qsTr("até ") + Qt.formatDateTime(support.debugInfoLogEndTimer(), "dd/MM hh:mm:ss");
    }

    function debugInfoLog(item) {
        support.toggleDebugInfoLog();
        if (item)
            item.subText = endText();
    }

    title: qsTr("Suporte")
    model: entries

    onOptionSelected: function (index, item) {
        var entry = entries[index];
        if (entry.action !== undefined) {
            supportPage[entry.action](item);
            return;
        }
        var parameters = {};
        for (var key in entry)
            parameters[key] = entry[key];
        Tarvex.Launcher.openPage(entry.page, parameters);
    }

    SupportApp {
        id: support
    }
}
