import QtQuick 2.15
import Tarvex.Controls 1.0 as Tarvex

// A menu of the payment: the chosen option's number (from 1), or -1 when aborted, timed out
// or left. The page answers once (not at all once answered elsewhere) and stays until the
// payment moves on.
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

    // Answered elsewhere (the program's abort ends the open prompt): no second answer.
    Connections {
        target: typeof $PPComp !== "undefined" ? $PPComp : null
        function onGetMenuSelectionFinished(index) {
            page.answered = true;
            expiry.stop();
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
