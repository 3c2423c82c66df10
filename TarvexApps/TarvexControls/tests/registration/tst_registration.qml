import QtQuick 2.15
import QtTest 1.2
import Tarvex.Controls 1.0
import Tarvex.TestSupport 1.0
import "qrc:/Tarvex/Controls/DelayedCallback.js" as DelayedCallback

ScreenTestCase {
    id: testCase
    name: "ModuleRegistration"

    readonly property var compositeTypes: [
        "Disclaimer", "AuthenticationPage", "ButtonCancel", "ButtonConfirm", "Button", "CardBrandIcon",
        "ChangePasswordPage", "ConfirmationDialog", "ConfirmFooter", "ConfirmRandomSequencePage", "Dialog",
        "Footer", "ItemDelegate", "Loading", "ListOptionsPage", "ListOptionsView", "OptionItemDelegate",
        "OptionSwitchDelegate", "Page", "Printable", "Resume", "ScrollablePage", "StackView", "StatePage",
        "TabButton", "TextFieldPage", "TextField", "ToolBar"
    ]

    signal poked()

    function test_every_type_of_version_1_0_compiles() {
        compare(compositeTypes.length, 28);
        for (var i = 0; i < compositeTypes.length; ++i) {
            var holder = Qt.createQmlObject("import QtQuick 2.15; import Tarvex.Controls 1.0; Component { "
                                            + compositeTypes[i] + " {} }", testCase, "types");
            compare(holder.status, Component.Ready, compositeTypes[i] + ": " + holder.errorString());
            holder.destroy();
        }
    }

    function test_types_come_from_the_plugin_resources() {
        var page = Qt.createComponent("qrc:/Tarvex/Controls/Page.qml");
        compare(page.status, Component.Ready, page.errorString());
        verify(Qt.createComponent("qrc:/Tarvex/Controls/Launcher.qml").status === Component.Ready);
    }

    function test_version_1_1_is_not_offered() {
        var failure = null;
        try {
            Qt.createQmlObject("import Tarvex.Controls 1.1; Page {}", testCase, "v11");
        } catch (error) {
            failure = error;
        }
        verify(failure !== null, "an import of 1.1 fails");
        verify(failure.qmlErrors[0].message.indexOf("1.1") >= 0, failure.qmlErrors[0].message);
    }

    function test_launcher_is_one_object_everywhere() {
        var inline = Qt.createQmlObject("import QtQuick 2.15; import Tarvex.Controls 1.0; QtObject { property var l: Launcher }",
                                        testCase, "inline");
        var fromFile = createTemporaryObject(Qt.createComponent("LauncherHolder.qml"), testCase);
        verify(fromFile !== null);
        verify(inline.l === Launcher);
        verify(fromFile.launcher === Launcher);
        // A page of the module reaches the same launcher: its pop goes to this stack.
        pushPage("qrc:/Tarvex/Controls/Page.qml", { title: "A" });
        var second = pushPage("qrc:/Tarvex/Controls/Page.qml", { title: "B" });
        second.pop();
        compare(shell.stackView.depth, 1);
        inline.destroy();
    }

    function test_setTimeout_zero_runs_after_the_current_handler() {
        var order = [];
        var handler = function () {
            DelayedCallback.setTimeout(testCase, function () { order.push("delayed"); }, 0);
            order.push("handler end");
        };
        poked.connect(handler);
        poked();
        order.push("after emit");
        poked.disconnect(handler);
        compare(order, ["handler end", "after emit"]);
        tryCompare(order, "length", 3);
        compare(order[2], "delayed");
    }

    function test_setTimeout_runs_once_and_dies_with_its_parent() {
        var runs = 0;
        DelayedCallback.setTimeout(testCase, function () { ++runs; }, 10);
        tryVerify(function () { return runs === 1; });
        wait(40);
        compare(runs, 1, "a single shot");

        var owner = createTemporaryObject(itemComponent, testCase);
        var orphaned = 0;
        DelayedCallback.setTimeout(owner, function () { ++orphaned; }, 10);
        owner.destroy();
        wait(40);
        compare(orphaned, 0, "the timer is gone with its parent");
    }

    Component {
        id: itemComponent
        Item {}
    }
}
