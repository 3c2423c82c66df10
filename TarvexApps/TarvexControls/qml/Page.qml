import QtQuick 2.15
import Velmora.Controls 1.0 as V

// Every screen's frame. The main window shows `title` and offers back (`pop`) and abort
// (`abort`) as the page allows.
V.Page {
    id: page

    property bool popEnabled: true
    property bool abortEnabled: false
    property bool toolbarVisible: true
    property var onPop: null
    property var onAbort: null

    function pop() {
        if (!popEnabled)
            return;
        if (typeof onPop === "function")
            onPop();
        else
            Launcher.pop();
    }

    function abort() {
        if (!abortEnabled)
            return;
        if (typeof onAbort === "function")
            onAbort();
        else
            Launcher.close();
    }
}
