import QtQuick 2.15
import QtTest 1.2
import Tarvex.Apps 1.0
import Tarvex.Controls 1.0 as Tarvex
import Tarvex.TestSupport 1.0

// The support page over the real back end and a database of this run's own: the switch of the
// detailed log and its end time.
ScreenTestCase {
    id: testCase
    name: "Support"

    // A back end of its own reads what is stored now.
    function stored() {
        return createTemporaryQmlObject("import Tarvex.Apps 1.0; SupportApp {}", testCase);
    }

    function init() {
        initScreen();
        var support = stored();
        if (support.debugInfoLogIsEnabled())
            support.toggleDebugInfoLog();
    }

    function openSupport() {
        var page = pushPage("qrc:/QmlApplications/Apps/SupportApp/SupportPage.qml", { page: "", name: "Suporte" });
        compare(page.title, "Suporte");
        return page;
    }

    function test_switching_on_shows_the_end_and_off_clears_it() {
        var page = openSupport();
        compare(page.entries.length, 1);
        compare(page.entries[0].name, "Logs de Debug e Info");
        compare(page.entries[0].checked, false);
        compare(page.entries[0].subText, "");
        screenshot("support_off");

        keyClick(Qt.Key_1);
        settle();
        var on = stored();
        verify(on.debugInfoLogIsEnabled(), "the page stored the switch");
        compare(page.endText(), "até " + Qt.formatDateTime(on.debugInfoLogEndTimer(), "dd/MM hh:mm:ss"));
        screenshot("support_on");

        keyClick(Qt.Key_1);
        settle();
        verify(!stored().debugInfoLogIsEnabled());
        compare(page.endText(), "");
    }

    function test_a_new_page_reads_the_stored_state() {
        stored().toggleDebugInfoLog();
        var page = openSupport();
        compare(page.entries[0].checked, true);
        verify(page.entries[0].subText.indexOf("até ") === 0, page.entries[0].subText);
    }
}
