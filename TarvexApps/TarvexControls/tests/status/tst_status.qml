import QtQuick 2.15
import QtTest 1.2
import Velmora.Controls 1.0 as V
import Tarvex.Controls 1.0
import Tarvex.Enums 1.0
import Tarvex.Apps 1.0
import Tarvex.TestSupport 1.0

ScreenTestCase {
    id: testCase
    name: "StatusScreens"

    readonly property int reprintApp: 5

    function init() {
        initScreen();
        Launcher.open(AppIdEnum.LAUNCHER, {});
        settle();
        LauncherApp.clear();
    }

    function openStatePage(properties) {
        var parameters = {
            gifPath: "qrc:/Tarvex/Controls/assets/gifs/approved.gif",
            iconName: "check-circle",
            backgroundColor: "#2e7d32",
            textColor: "white",
            message: "PAGAMENTO\nAPROVADO"
        };
        for (var key in properties)
            parameters[key] = properties[key];
        Launcher.open(reprintApp, parameters);
        settle();
        compare(Launcher.runningApp(), reprintApp);
        return currentPage();
    }

    function closed() {
        return LauncherApp.count("appClosed:" + reprintApp) === 1;
    }

    function test_state_page_closes_its_app_after_the_timeout() {
        var page = openStatePage({ timeout: 60 });
        verify(!page.toolbarVisible && !page.popEnabled && !page.abortEnabled);
        screenshot("statepage_approved_icon", 0);
        tryVerify(closed, 2000);
        compare(shell.stackView.depth, 1, "back to the page under the app");
    }

    function test_state_page_without_timeout_stays() {
        openStatePage({ timeout: -1, message: "Aguardando" });
        wait(150);
        verify(!closed());
        compare(Launcher.runningApp(), reprintApp);
    }

    function test_state_page_hidden_waits_the_whole_time_again() {
        var page = openStatePage({ timeout: 200 });
        pushPage("qrc:/Tarvex/Controls/Page.qml", { title: "Por cima" });
        verify(!page.visible);
        wait(300);
        verify(!closed(), "a hidden page does not close the app");
        Launcher.pop();
        verify(page.visible);
        wait(120);
        verify(!closed(), "shown again, it waits the full time-out again");
        tryVerify(closed, 2000);
    }

    function test_state_page_shows_the_animation_when_effects_are_on() {
        var page = openStatePage({ timeout: -1, usingGif: true, backgroundColor: V.Velmora.color("Red"),
                                   message: "PAGAMENTO\nNEGADO", gifPath: "qrc:/Tarvex/Controls/assets/gifs/error.gif" });
        screenshot("statepage_denied_gif");
        page.usingGif = false;
        screenshot("statepage_denied_icon", 0);
    }

    Component {
        id: loadingHost
        Page {
            property alias loading: overlay
            title: "Processando"
            Loading {
                id: overlay
                displayResultTimeMs: 40
            }
        }
    }

    function test_loading_success_calls_back_after_showing_the_result() {
        var page = pushPage(loadingHost);
        var loading = page.loading;
        verify(!loading.visible, "hidden until started");
        var calls = [];
        loading.successCallback = function () { calls.push("success"); };
        loading.errorCallback = function (error) { calls.push("error " + error); };
        loading.start();
        verify(loading.visible);
        compare(loading.state, "" + Loading.InProgress);
        screenshot("loading_in_progress");
        loading.stop();
        compare(loading.state, "" + Loading.Success);
        // Read before anything runs the event loop: on a loaded machine the screenshot alone can
        // outlast the short display time.
        compare(calls, [], "the result shows first");
        screenshot("loading_success", 0);
        tryVerify(function () { return calls.length === 1; }, 2000);
        compare(calls, ["success"]);
        compare(TestHost.sound.count("beep"), 0);
    }

    function test_loading_error_data() {
        return [
            { tag: "with a sound object", sound: true, beeps: 1 },
            { tag: "without one", sound: false, beeps: 0 },
        ];
    }

    function test_loading_error(data) {
        TestHost.setPresent("$SoundProvider", data.sound);
        var page = pushPage(loadingHost);
        var loading = page.loading;
        var calls = [];
        loading.errorCallback = function (error) { calls.push(error); };
        loading.start();
        loading.stop("Falha");
        compare(loading.state, "" + Loading.Error);
        compare(loading.errorMessage, "Falha");
        compare(TestHost.sound.count("beep"), data.beeps);
        if (data.sound)
            screenshot("loading_error", 0);
        tryVerify(function () { return calls.length === 1; }, 2000);
        compare(calls, ["Falha"]);
    }

    Component {
        id: preset
        Page {
            property alias loading: overlay
            Loading {
                id: overlay
                state: "" + Loading.Error
                errorMessage: "Sem conexão"
                displayResultTimeMs: 20
                visible: true
            }
        }
    }

    function test_loading_created_in_a_result_state_runs_it() {
        var calls = [];
        var page = pushPage(preset, {});
        page.loading.errorCallback = function (error) { calls.push(error); };
        tryVerify(function () { return calls.length === 1; }, 2000);
        compare(calls, ["Sem conexão"]);
    }

    Component {
        id: brandIcon
        CardBrandIcon {
            width: 80
            height: 50
        }
    }

    function test_card_brand_picture_data() {
        return [
            { tag: "visa", brand: CardBrandEnum.VISA, file: "visa" },
            { tag: "mastercard", brand: CardBrandEnum.MASTERCARD, file: "mastercard" },
            { tag: "jcb", brand: CardBrandEnum.JCB, file: "JCB" },
            { tag: "vr", brand: CardBrandEnum.VR, file: "vr" },
            { tag: "enroute has no picture", brand: CardBrandEnum.ENROUTE, file: "" },
            { tag: "undefined", brand: CardBrandEnum.UNDEFINED, file: "" },
            { tag: "union pay has no picture", brand: CardBrandEnum.UNION_PAY, file: "" },
        ];
    }

    function test_card_brand_picture(data) {
        var icon = createTemporaryObject(brandIcon, testCase, { brand: data.brand });
        var image = icon.children[0];
        if (data.file === "") {
            compare(image.source.toString(), "");
            return;
        }
        compare(image.source.toString(), "qrc:/Tarvex/Controls/assets/cardbrands/" + data.file + ".png");
        tryCompare(image, "status", Image.Ready);
        compare(image.fillMode, Image.PreserveAspectFit);
    }

    Component {
        id: brandWall
        Page {
            title: "Bandeiras"
            Flow {
                anchors.fill: parent
                anchors.margins: 4
                spacing: 4
                Repeater {
                    model: [CardBrandEnum.ALELO, CardBrandEnum.AMEX, CardBrandEnum.AURA, CardBrandEnum.BANESCARD,
                            CardBrandEnum.CABAL, CardBrandEnum.DINERS, CardBrandEnum.DISCOVER, CardBrandEnum.ELO,
                            CardBrandEnum.GREENCARD, CardBrandEnum.HIPER, CardBrandEnum.HIPERCARD, CardBrandEnum.JCB,
                            CardBrandEnum.MAESTRO, CardBrandEnum.MASTERCARD, CardBrandEnum.SODEXO,
                            CardBrandEnum.SOROCRED, CardBrandEnum.TICKET, CardBrandEnum.VALECARD,
                            CardBrandEnum.VERDECARD, CardBrandEnum.VERO, CardBrandEnum.VISA, CardBrandEnum.VR]
                    CardBrandIcon {
                        width: 66
                        height: 42
                        brand: modelData
                    }
                }
            }
        }
    }

    function test_card_brand_wall() {
        pushPage(brandWall);
        screenshot("card_brands");
    }
}
