.pragma library

// Runs `func` once, `time` milliseconds from now, through a timer made as a child of `parent`
// (so it dies with it). With 0 ms the function runs after the current event has been handled.
function setTimeout(parent, func, time) {
    var timer = Qt.createQmlObject("import QtQuick 2.15; Timer {}", parent);
    timer.interval = time;
    timer.repeat = false;
    timer.triggered.connect(function () {
        try {
            func();
        } finally {
            timer.destroy();
        }
    });
    timer.running = true;
}
