import QtQuick 2.15
import Tarvex.Apps 1.0

// Asks for the administrator password. Wrong attempts and the lockout are counted by
// `$Authenticator`, not by the page: the attempt line and the block come from it, so a new
// page neither forgets a block nor starts the count again.
TextFieldPage {
    id: page

    readonly property bool isZevoro: typeof $Zevoro !== "undefined"
    readonly property bool resetRequested: typeof $Authenticator !== "undefined" && $Authenticator.resetRequested()
    readonly property int maxErrorLogin: 3
    readonly property int disabledLoginTimeMs: 180000
    property var checkPasswordCallback: authenticate
    property var doOnAuthenticated: null
    property int atualLoginCount: 0
    property string timeString: ""
    property date expireBlockTime: new Date(0)

    title: resetRequested ? qsTr("Redefinir senha") : qsTr("Digite a senha")
    label: qsTr("Senha administrativa:")
    description: timeString
    minSize: 6
    maxSize: 12
    inputType: TextField.Numeric
    textField.echoMode: TextInput.Password
    textField.passwordMaskDelay: 0
    popEnabled: !resetRequested
    abortEnabled: !resetRequested || isZevoro

    onPop: function () {
        LauncherApp.back();
        Launcher.pop();
    }
    onAbort: function () {
        if (page.isZevoro)
            LauncherApp.abort();
        else
            Launcher.close();
    }

    onSubmit: function (value) {
        textField.text = "";
        if (!blockTimer.running && typeof checkPasswordCallback === "function")
            checkPasswordCallback(value);
    }

    function authenticate(password) {
        if (!$Authenticator.checkPassword(password)) {
            atualLoginCount = $Authenticator.failedAttempts();
            // The page stays usable by touch: the footer is armed again for the next attempt.
            reset();
            errorMessage = qsTr("Senha incorreta. Tentativa %1 de %2").arg(atualLoginCount).arg(maxErrorLogin);
            var remaining = $Authenticator.lockRemainingMs();
            if (remaining > 0)
                d.block(remaining);
            return;
        }
        if (!blockTimer.running && typeof doOnAuthenticated === "function")
            doOnAuthenticated(password);
    }

    function disablePasswordAuth() {
        textField.text = "";
        textField.enabled = false;
        var remaining = typeof $Authenticator !== "undefined" ? $Authenticator.lockRemainingMs() : 0;
        var seconds = Math.ceil((remaining > 0 ? remaining : disabledLoginTimeMs) / 1000);
        console.warn("Maximun try admin login. Waiting %1 seconds".arg(seconds));
        checkPasswordCallback = null;
    }

    function reenablePasswordAuth() {
        blockTimer.stop();
        textField.enabled = true;
        textField.text = "";
        atualLoginCount = typeof $Authenticator !== "undefined" ? $Authenticator.failedAttempts() : 0;
        reset();
        errorMessage = "";
        checkPasswordCallback = d.callbackBeforeBlock ? d.callbackBeforeBlock : authenticate;
        d.callbackBeforeBlock = null;
    }

    QtObject {
        id: d

        property var callbackBeforeBlock: null

        function block(remaining) {
            if (typeof page.checkPasswordCallback === "function")
                callbackBeforeBlock = page.checkPasswordCallback;
            page.expireBlockTime = new Date(Date.now() + remaining);
            page.disablePasswordAuth();
            showRemaining(remaining);
            blockTimer.start();
        }

        function showRemaining(remaining) {
            var seconds = Math.ceil(remaining / 1000);
            var mm = Math.floor(seconds / 60);
            var ss = seconds % 60;
            page.timeString = qsTr("Aguarde %1").arg((mm < 10 ? "0" : "") + mm + ":" + (ss < 10 ? "0" : "") + ss);
        }

        function tick() {
            var remaining = $Authenticator.lockRemainingMs();
            if (remaining > 0) {
                page.expireBlockTime = new Date(Date.now() + remaining);
                showRemaining(remaining);
            } else {
                page.timeString = "";
                page.expireBlockTime = new Date(0);
                page.reenablePasswordAuth();
            }
        }
    }

    Timer {
        id: blockTimer
        objectName: "blockTimer"
        interval: 1000
        repeat: true
        onTriggered: d.tick()
    }

    Component.onCompleted: {
        if (typeof $Authenticator === "undefined")
            return;
        atualLoginCount = $Authenticator.failedAttempts();
        var remaining = $Authenticator.lockRemainingMs();
        if (remaining > 0)
            d.block(remaining);
    }
}
