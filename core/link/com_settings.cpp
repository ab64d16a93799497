// SPDX-License-Identifier: Apache-2.0
#include "core/link/com_settings.h"

// The index into this list is the TBaudRate value. brCustom relies on "Custom" being first, and
// the TComSettings default 13 relies on "57600" being at that place, so inserting or moving
// entries changes what indices mean; saved settings keep the text.
const QStringList& BaudRateTexts() {
    // The order is the component's own; it is not ascending at the end.
    static const QStringList texts = {
        "Custom",  "110",     "300",     "600",     "1200",    "2400",   "4800",
        "9600",    "14400",   "19200",   "28800",   "38400",   "56000",  "57600",
        "76800",   "115200",  "128000",  "230400",  "250000",  "256000", "460800",
        "500000",  "576000",  "921600",  "625000",  "125000",  "345600", "691200",
        "1020833", "1225000", "1531250", "2041667", "3062500", "6125000"};
    return texts;
}

// Positions follow TStopBits, and DataBitsTexts follows TDataBits, so the enum casts in
// ApplySettingText and ReadSettings pick the right member.
const QStringList& StopBitsTexts() {
    static const QStringList texts = {"1", "1.5", "2"};
    return texts;
}

const QStringList& DataBitsTexts() {
    static const QStringList texts = {"5", "6", "7", "8"};
    return texts;
}

// Positions follow the TParityBits members in order.
const QStringList& ParityTexts() {
    static const QStringList texts = {"None", "Odd", "Even", "Mark", "Space"};
    return texts;
}

const QStringList& FlowControlTexts() {
    static const QStringList texts = {"Hardware", "Software", "None", "Custom"};
    return texts;
}

const QStringList& ComPropertyItems(TComProperty property) {
    // A static empty list, so that a reference can also be returned for the properties that have
    // no items.
    static const QStringList none;
    switch (property) {
        case TComProperty::cpBaudRate:
            return BaudRateTexts();
        case TComProperty::cpDataBits:
            return DataBitsTexts();
        case TComProperty::cpStopBits:
            return StopBitsTexts();
        case TComProperty::cpParity:
            return ParityTexts();
        case TComProperty::cpFlowControl:
            return FlowControlTexts();
        case TComProperty::cpNone:
        case TComProperty::cpPort:
            break;
    }
    return none;
}

// Example: index 7 gives "9600" and so 9600. An index past the list gives an empty text and so 0.
// The custom rate is returned as stored, without a check.
int BaudRateValue(const TComSettings& settings) {
    if (settings.BaudRate == brCustom) return settings.CustomBaudRate;
    return BaudRateTexts().value(settings.BaudRate).toInt();
}

// Each name needs the exact line pattern that ApplyFlowControlText sets. Anything else, such as
// rtsEnable or XonXoffIn alone, reads as "Custom".
QString FlowControlText(const TComFlowControl& flow) {
    const bool xon = flow.XonXoffIn || flow.XonXoffOut;
    if (flow.FlowRTS == TRTSFlowControl::rtsHandshake && flow.OutCTSFlow && !xon) return "Hardware";
    if (flow.FlowRTS == TRTSFlowControl::rtsDisable && !flow.OutCTSFlow) {
        if (flow.XonXoffIn && flow.XonXoffOut) return "Software";
        if (!xon) return "None";
    }
    return "Custom";
}

void ApplyFlowControlText(TComFlowControl& flow, const QString& text) {
    if (text == "Hardware") {
        // Members are in declaration order: FlowRTS, OutCTSFlow, XonXoffIn, XonXoffOut.
        flow = {TRTSFlowControl::rtsHandshake, true, false, false};
    } else if (text == "Software") {
        flow = {TRTSFlowControl::rtsDisable, false, true, true};
    } else if (text == "None") {
        flow = {TRTSFlowControl::rtsDisable, false, false, false};
    }
}

QString SettingText(const TComSettings& s, TComProperty property) {
    switch (property) {
        case TComProperty::cpPort:
            return s.Port;
        case TComProperty::cpBaudRate:
            // value() gives an empty text for an index outside the list.
            return BaudRateTexts().value(s.BaudRate);
        case TComProperty::cpDataBits:
            return DataBitsTexts().value(int(s.DataBits));
        case TComProperty::cpStopBits:
            return StopBitsTexts().value(int(s.StopBits));
        case TComProperty::cpParity:
            return ParityTexts().value(int(s.Parity));
        case TComProperty::cpFlowControl:
            return FlowControlText(s.FlowControl);
        case TComProperty::cpNone:
            break;
    }
    return {};
}

bool ApplySettingText(TComSettings& s, TComProperty property, const QString& text) {
    if (property == TComProperty::cpPort) {
        s.Port = text;
        return true;
    }
    // Matching here is case-sensitive, unlike MatchText. cpNone has an empty list and so returns
    // false. A "Custom" flow text matches and returns true, yet leaves the lines alone.
    const int index = ComPropertyItems(property).indexOf(text);
    if (index < 0) return false;
    switch (property) {
        case TComProperty::cpBaudRate:
            s.BaudRate = index;
            break;
        case TComProperty::cpDataBits:
            s.DataBits = TDataBits(index);
            break;
        case TComProperty::cpStopBits:
            s.StopBits = TStopBits(index);
            break;
        case TComProperty::cpParity:
            s.Parity = TParityBits(index);
            break;
        case TComProperty::cpFlowControl:
            ApplyFlowControlText(s.FlowControl, text);
            break;
        case TComProperty::cpNone:
        case TComProperty::cpPort:
            break;
    }
    return true;
}

// The first match wins; an empty list gives -1.
int MatchText(const QStringList& items, const QString& text) {
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].compare(text, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}
