import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex

// A menu of the payment: the chosen option's number (from 1), or -1 when aborted, timed out
// or left. The page answers once and stays until the payment moves on; answered elsewhere, it
// gives no answer and closes.
Tarvex.ListOptionsPage {
    id: page

    property var options: []
    property int timeout: 0
    // The length of one second of `timeout` (shorter in tests).
    property int secondMs: 1000
    property bool answered: false

    popEnabled: false
    abortEnabled: true
    onAbort: function () { answer(-1); }
    model: {
        var entries = [];
        for (var i = 0; i < options.length; ++i)
            entries.push({ name: options[i] });
        return entries;
    }

    function answer(value) {
        if (answered)
            return;
        answered = true;
        expiry.stop();
        $PPComp.getMenuSelectionFinished(value);
    }

    onOptionSelected: function (index, item) { answer(index + 1); }

    // Answered elsewhere (the program's abort ends the open prompt): no second answer; on top,
    // the page closes.
    Connections {
        target: typeof $PPComp !== "undefined" ? $PPComp : null
        function onGetMenuSelectionFinished(index) {
            if (page.answered)
                return;
            page.answered = true;
            expiry.stop();
            if (Tarvex.Launcher.view && Tarvex.Launcher.view.currentItem === page)
                Tarvex.Launcher.pop();
        }
    }

    Timer {
        id: expiry
        interval: page.timeout * page.secondMs
        running: page.timeout > 0
        onTriggered: page.answer(-1)
    }

    Component.onDestruction: answer(-1)
}
