#pragma once

#include <QString>

#include <concepts>

namespace tarvex {

// The two things the program shows and keeps of a Bluetooth device. Built from a
// QBluetoothDeviceInfo (or anything with the same address()/name() shape) by a constructor
// template, so this library does not need Qt Bluetooth itself: only a caller that has a
// Bluetooth device in hand does.
struct BluetoothDeviceInfo
{
    QString address;
    QString name;

    BluetoothDeviceInfo() = default;

    template<typename Device>
        requires requires(const Device &device) {
            { device.address().toString() } -> std::convertible_to<QString>;
            { device.name() } -> std::convertible_to<QString>;
        }
    explicit BluetoothDeviceInfo(const Device &device)
        : address(device.address().toString())
        , name(device.name())
    {
        // A device without a name is listed under its address.
        if (name.isEmpty())
            name = address;
    }

    bool operator==(const BluetoothDeviceInfo &) const = default;
};

} // namespace tarvex
