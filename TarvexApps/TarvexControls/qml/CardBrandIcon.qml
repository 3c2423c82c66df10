import QtQuick 2.15
import Tarvex.Enums 1.0

// The picture of a card brand; a brand without a picture shows nothing.
Item {
    id: icon

    property int brand: CardBrandEnum.UNDEFINED

    QtObject {
        id: d

        function fileName(code) {
            switch (code) {
            case CardBrandEnum.ALELO: return "alelo";
            case CardBrandEnum.AMEX: return "amex";
            case CardBrandEnum.AURA: return "aura";
            case CardBrandEnum.BANESCARD: return "banescard";
            case CardBrandEnum.CABAL: return "cabal";
            case CardBrandEnum.DINERS: return "diners";
            case CardBrandEnum.DISCOVER: return "discover";
            case CardBrandEnum.ELO: return "elo";
            case CardBrandEnum.GREENCARD: return "greencard";
            case CardBrandEnum.HIPER: return "hiper";
            case CardBrandEnum.HIPERCARD: return "hipercard";
            case CardBrandEnum.JCB: return "JCB";
            case CardBrandEnum.MAESTRO: return "maestro";
            case CardBrandEnum.MASTERCARD: return "mastercard";
            case CardBrandEnum.SODEXO: return "sodexo";
            case CardBrandEnum.SOROCRED: return "sorocred";
            case CardBrandEnum.TICKET: return "ticket";
            case CardBrandEnum.VALECARD: return "valecard";
            case CardBrandEnum.VERDECARD: return "verdecard";
            case CardBrandEnum.VERO: return "vero";
            case CardBrandEnum.VISA: return "visa";
            case CardBrandEnum.VR: return "vr";
            default: return "";
            }
        }
    }

    Image {
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        smooth: true
        clip: true
        readonly property string file: d.fileName(icon.brand)
        source: file !== "" ? "qrc:/Tarvex/Controls/assets/cardbrands/" + file + ".png" : ""
    }
}
