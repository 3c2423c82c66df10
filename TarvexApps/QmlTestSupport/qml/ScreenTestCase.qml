import QtQuick 2.15
import QtTest 1.2
import Tarvex.Controls 1.0 as Tarvex

// A test case for screens: each test gets a fresh window of the main window's size (`shell`)
// whose page stack the Launcher uses, host mocks back at their defaults, and `screenshot`
// to save a picture of what is shown.
TestCase {
    id: testCase

    property var shell: null

    when: windowShown

    Component {
        id: shellComponent
        TestShell {}
    }

    // Called before every test; a test file that defines its own init() calls it first.
    function initScreen() {
        TestHost.reset();
        resetLauncher();
        shell = createTemporaryObject(shellComponent, null);
        Tarvex.Launcher.view = shell.stackView;
        Tarvex.Launcher.window = shell;
        shell.show();
        shell.requestActivate();
        tryVerify(function () { return shell.active; }, 2000, "the test window takes the keyboard");
    }

    function init() {
        initScreen();
    }

    // Forgets the apps a previous test left open (the Launcher lives as long as the engine).
    function resetLauncher() {
        var state = Tarvex.Launcher.privatePropreties;
        state.appStack = [];
        state.lastAppIndex = [];
        state.appStarts = [];
        state.onClosedCallback = ({});
        state.nativeOpens = [];
    }

    // Pushes a page (URL, component or item) on the window's stack and lets it lay out.
    function pushPage(page, properties) {
        var item = Tarvex.Launcher.push(page, properties ? properties : {});
        settle();
        return item;
    }

    // The page on top of the stack.
    function currentPage() {
        return shell.stackView.currentItem;
    }

    // Lets the events of the current moment run (Launcher.close and the other delayed calls
    // run after the current event) and the window lay itself out.
    function settle() {
        wait(0);
        wait(0);
        verify(TestHost.waitForPolish(shell), "the window lays out");
    }

    // The shown button of that text under `root` (a footer, a page); null when there is none.
    function findButton(root, text) {
        var stack = [root];
        while (stack.length > 0) {
            var item = stack.pop();
            if (item.text === text && item.hasOwnProperty("outlined") && item.visible)
                return item;
            for (var i = 0; i < item.children.length; ++i)
                stack.push(item.children[i]);
        }
        return null;
    }

    // Saves a picture of the window for review (no comparison is made). The window is drawn
    // afresh for the picture; `animationMs` (default 20, one animation step) lets running
    // animations (a switch's knob, a moving highlight) reach their end first.
    function screenshot(name, animationMs) {
        wait(animationMs === undefined ? 20 : animationMs);
        settle();
        return TestHost.saveScreenshot(shell, name);
    }
}
