import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Velmora.Controls 1.0 as V

// The one input control: formats the text while it is typed according to `inputType`, knows
// when the text is complete (`isValid`), shows an error line under itself and emits `submit`
// with the cleaned value. Free text on a terminal without a keyboard is typed by multi-tap.
T.TextField {
    id: field

    enum InputType {
        Numeric,
        AlphaNumeric,
        Cpf,
        Cnpj,
        CpfOrCnpj,
        Phone,
        Currency
    }

    readonly property int passwordDelay: 1500
    property int minSize: 0
    property int maxSize: 0
    property int decimal: 0
    property string currencyLocale: "pt_BR"
    property int inputType: TextField.Numeric
    property string defaultErrorMessage
    property string errorMessage
    property var checkInput: function (value) { return true; }
    property var virtualKeyboard: null
    readonly property bool isValid: d.validate()

    signal submit(string value)

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    leftPadding: currencyPrefix.visible ? currencyPrefix.width + 12 : 8
    rightPadding: revealButton.visible ? revealButton.width + 8 : 8
    topPadding: 6
    bottomPadding: 6

    font.family: V.Velmora.mainFont.family
    font.pixelSize: 22
    color: V.Velmora.primaryTextColor
    placeholderTextColor: V.Velmora.hintTextColor
    selectionColor: V.Velmora.primaryColor
    selectedTextColor: V.Velmora.foregroundColor
    horizontalAlignment: TextInput.AlignHCenter
    verticalAlignment: TextInput.AlignVCenter

    maximumLength: d.maximumLength()
    inputMethodHints: getInputMethodHints()
    passwordMaskDelay: passwordDelay

    background: Item {
        implicitWidth: 200
        implicitHeight: 44

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: field.activeFocus ? 3 : 2
            color: field.errorMessage !== "" ? V.Velmora.color("Red")
                 : field.activeFocus ? V.Velmora.primaryColor : V.Velmora.hintTextColor
        }
    }

    Text {
        id: currencyPrefix
        objectName: "currencyPrefix"
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: field.inputType === TextField.Currency
        text: Qt.locale(field.currencyLocale).currencySymbol(Locale.CurrencySymbol)
        font: field.font
        color: V.Velmora.hintTextColor
    }

    V.Icon {
        id: revealButton
        objectName: "revealButton"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        visible: d.revealable
        size: 28
        color: V.Velmora.hintTextColor
        name: field.echoMode === TextInput.Password ? "visibility" : "visibility-off"

        MouseArea {
            anchors.fill: parent
            onClicked: {
                field.focusAndShowKeyboad();
                field.echoMode = field.echoMode === TextInput.Password ? TextInput.Normal : TextInput.Password;
            }
        }
    }

    Text {
        id: errorLine
        objectName: "errorLine"
        y: field.height + 2
        width: field.width
        visible: text !== ""
        text: field.errorMessage
        font: V.Velmora.h6
        color: V.Velmora.color("Red")
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    QtObject {
        id: d

        property bool revealable: false

        function digits() {
            return field.text.replace(/\D/g, "");
        }

        function maximumLength() {
            switch (field.inputType) {
            case TextField.Cpf:
                return 14;
            case TextField.Cnpj:
            case TextField.CpfOrCnpj:
                return 18;
            case TextField.Phone:
                return 15;
            default:
                // Without a size the field takes what the text input itself allows.
                return field.maxSize > 0 ? field.maxSize + (field.decimal !== 0 ? 1 : 0) : 32767;
            }
        }

        function validate() {
            var raw = field.inputType === TextField.AlphaNumeric ? field.text : digits();
            var n = raw.length;
            switch (field.inputType) {
            case TextField.Cpf:
                return n === 11;
            case TextField.Cnpj:
                return n === 14;
            case TextField.CpfOrCnpj:
                return n === 11 || n === 14;
            case TextField.Phone:
                return n >= 10;
            case TextField.AlphaNumeric:
                return n >= field.minSize;
            default:
                // A number worth zero counts as no digits at all.
                var counted = /^0*$/.test(raw) ? 0 : n;
                return counted >= field.minSize && field.acceptableInput;
            }
        }
    }

    function value() {
        return inputType === TextField.AlphaNumeric ? text : d.digits();
    }

    // Submits the value, or says why not; true when it was submitted.
    function trySubmit() {
        if (virtualKeyboard)
            virtualKeyboard.stop();
        var current = value();
        errorMessage = "";
        var accepted = typeof checkInput === "function" ? checkInput(current) : true;
        if (accepted === true && isValid) {
            submit(current);
            return true;
        }
        // The check may have said why it refused.
        if (accepted !== true && errorMessage !== "")
            return false;
        if (defaultErrorMessage !== "")
            errorMessage = defaultErrorMessage;
        else if (current.length < minSize)
            errorMessage = qsTr("Tamanho mínimo: ") + minSize;
        else
            errorMessage = qsTr("Valor inválido");
        return false;
    }

    function formatTextAsNumber() {
        var digits = d.digits();
        if (inputType === TextField.Currency) {
            var cents = digits === "" ? 0 : parseInt(digits, 10);
            // The symbol is the prefix label's: a blank stands in its place.
            text = (cents / 100).toLocaleCurrencyString(Qt.locale(currencyLocale), " ");
        } else if (decimal > 0) {
            var number = digits.replace(/^0+/, "");
            while (number.length < decimal + 1)
                number = "0" + number;
            text = number.slice(0, number.length - decimal) + "," + number.slice(number.length - decimal);
        } else {
            text = digits;
        }
    }

    function formatTextAsPhone() {
        var digits = d.digits();
        if (digits.length <= 2) {
            text = digits;
            return;
        }
        var local = digits.slice(2);
        if (local.length > 4)
            local = local.slice(0, local.length - 4) + "-" + local.slice(local.length - 4);
        text = "(" + digits.slice(0, 2) + ") " + local;
    }

    function formatTextAsCpfOrCnpj() {
        var digits = d.digits();
        var n = digits.length;
        var formatted = digits;
        if ((inputType === TextField.Cpf || inputType === TextField.CpfOrCnpj) && n <= 11) {
            formatted = digits.slice(0, 3);
            if (n > 3)
                formatted += "." + digits.slice(3, 6);
            if (n > 6)
                formatted += "." + digits.slice(6, 9);
            if (n > 9)
                formatted += "-" + digits.slice(9, 11);
        } else if (inputType === TextField.Cnpj || inputType === TextField.CpfOrCnpj) {
            formatted = digits.slice(0, 2);
            if (n > 2)
                formatted += "." + digits.slice(2, 5);
            if (n > 5)
                formatted += "." + digits.slice(5, 8);
            if (n > 8)
                formatted += "/" + digits.slice(8, 12);
            if (n > 12)
                formatted += "-" + digits.slice(12, 14);
        }
        text = formatted;
    }

    function focusAndShowKeyboad() {
        forceActiveFocus(Qt.MouseFocusReason);
        Qt.inputMethod.show();
    }

    function getInputMethodHints() {
        if (inputType === TextField.Numeric)
            return Qt.ImhDigitsOnly;
        if (inputType === TextField.AlphaNumeric)
            return Qt.ImhNoPredictiveText;
        return Qt.ImhExclusiveInputMask;
    }

    onTextEdited: {
        errorMessage = "";
        if (virtualKeyboard)
            virtualKeyboard.edited();
        switch (inputType) {
        case TextField.Cpf:
        case TextField.Cnpj:
        case TextField.CpfOrCnpj:
            formatTextAsCpfOrCnpj();
            break;
        case TextField.Phone:
            formatTextAsPhone();
            break;
        case TextField.AlphaNumeric:
            break;
        default:
            formatTextAsNumber();
            break;
        }
        cursorPosition = text.length;
    }

    onTextChanged: errorMessage = ""
    onCursorPositionChanged: {
        if (cursorPosition !== text.length)
            cursorPosition = text.length;
    }

    Keys.onPressed: function (event) {
        if (virtualKeyboard && virtualKeyboard.advanceAtLimit(event.text))
            event.accepted = true;
    }
    Keys.onReturnPressed: trySubmit()
    Keys.onEnterPressed: trySubmit()

    Component.onCompleted: {
        focusAndShowKeyboad();
        if (echoMode === TextInput.Password)
            d.revealable = true;
        if (inputType === TextField.AlphaNumeric) {
            if (Qt.platform.os !== "android" && typeof $Zevoro === "undefined")
                virtualKeyboard = multiTapKeypad.createObject(field);
        } else {
            formatTextAsNumber();
        }
    }

    // Multi-tap: repeated presses of one digit key within `passwordDelay` cycle through the
    // key's characters; a grid under the field shows them and can be tapped.
    Component {
        id: multiTapKeypad

        Item {
            id: keypad

            property string lastKey: ""
            property int indexInSeq: 0
            property int knownSize: 0
            property alias timer: tapTimer
            readonly property var sequences: ({
                "1": "1qz.1QZ.",
                "2": "2abc2ABC",
                "3": "3def3DEF",
                "4": "4ghi4GHI",
                "5": "5jkl5JKL",
                "6": "6mno6MNO",
                "7": "7prs7PRS",
                "8": "8tuv8TUV",
                "9": "9wxy9WXY",
                "0": "0!@#$%&*.,"
            })
            readonly property string sequence: sequences[lastKey] !== undefined ? sequences[lastKey] : ""

            y: field.height + (errorLine.visible ? errorLine.height + 4 : 2)
            width: field.width
            height: keys.implicitHeight
            z: 10
            visible: tapTimer.running && sequence !== ""

            Timer {
                id: tapTimer
                interval: field.passwordDelay
                repeat: false
            }

            Component.onCompleted: knownSize = field.text.length

            function stop() {
                tapTimer.stop();
            }

            function cycles(key) {
                return key !== "" && key === lastKey && sequences[key] !== undefined;
            }

            function edited() {
                var t = field.text;
                var typed = t.length > knownSize ? t.charAt(t.length - 1) : "";
                if (tapTimer.running && cycles(typed)) {
                    indexInSeq = (indexInSeq + 1) % sequence.length;
                    field.text = t.slice(0, t.length - 2) + sequence.charAt(indexInSeq);
                } else {
                    indexInSeq = 0;
                    lastKey = typed;
                }
                if (field.text.length > 0 && field.text.length >= knownSize)
                    tapTimer.restart();
                else
                    tapTimer.stop();
                knownSize = field.text.length;
            }

            // A full field still cycles its last character in place.
            function advanceAtLimit(key) {
                if (field.text.length < field.maximumLength || !tapTimer.running || !cycles(key))
                    return false;
                indexInSeq = (indexInSeq + 1) % sequence.length;
                field.text = field.text.slice(0, -1) + sequence.charAt(indexInSeq);
                knownSize = field.text.length;
                tapTimer.restart();
                return true;
            }

            function choose(index) {
                tapTimer.stop();
                indexInSeq = index;
                field.text = field.text.slice(0, -1) + sequence.charAt(index);
                knownSize = field.text.length;
            }

            Grid {
                id: keys
                objectName: "multiTapKeys"
                width: parent.width
                columns: 5

                Repeater {
                    model: keypad.sequence.length

                    delegate: Rectangle {
                        required property int index

                        width: keys.width / 5
                        height: 34
                        border.width: 1
                        border.color: V.Velmora.borderColor
                        color: index === keypad.indexInSeq ? V.Velmora.primaryColor : V.Velmora.backgroundColor

                        Text {
                            anchors.centerIn: parent
                            text: keypad.sequence.charAt(parent.index)
                            font: V.Velmora.h4
                            color: parent.index === keypad.indexInSeq ? V.Velmora.foregroundColor
                                                                      : V.Velmora.primaryTextColor
                        }

                        MouseArea {
                            anchors.fill: parent
                            onClicked: keypad.choose(parent.index)
                        }
                    }
                }
            }
        }
    }
}
