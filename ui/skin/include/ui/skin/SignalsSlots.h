#pragma once

// Named signals and slots: what an object emits and what it accepts, each under a name and a
// signature code, so that skins and views join objects that do not know each other's classes
// (SignalConnector).

#include "interface/ParameterIds.h"

#include <boost/any.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <functional>
#include <map>
#include <string>
#include <tuple>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

// The code of a callable signature. A signal joins only a slot of the same code.
using SignalType = int;

enum : SignalType
{
    kSignalVoid = 0,                // void()
    kSignalInt = 1,                 // void(int)
    kSignalIntInt = 2,              // void(int, int)
    kSignalString = 3,              // void(const std::string&)
    kSignalStringString = 4,        // void(const std::string&, const std::string&)
    kSignalStringInt = 5,           // void(const std::string&, int)
    kSignalDouble = 6,              // void(double)
    kSignalDoubleDouble = 7,        // void(double, double)
    kSignalParamIdInt = 8,          // void(Kelto::ParamId, int): a parameter id and a value
};

// The signature of each code.
template <SignalType Code>
struct SignalSignature;
template <>
struct SignalSignature<kSignalVoid> { using Type = void(); };
template <>
struct SignalSignature<kSignalInt> { using Type = void(int); };
template <>
struct SignalSignature<kSignalIntInt> { using Type = void(int, int); };
template <>
struct SignalSignature<kSignalString> { using Type = void(const std::string&); };
template <>
struct SignalSignature<kSignalStringString> { using Type = void(const std::string&, const std::string&); };
template <>
struct SignalSignature<kSignalStringInt> { using Type = void(const std::string&, int); };
template <>
struct SignalSignature<kSignalDouble> { using Type = void(double); };
template <>
struct SignalSignature<kSignalDoubleDouble> { using Type = void(double, double); };
template <>
struct SignalSignature<kSignalParamIdInt> { using Type = void(Kelto::ParamId, int); };

// A widget's own signal of a signature, and a slot of one.
template <class Signature>
using Signal = boost::signals2::signal<Signature>;
template <class Signature>
using SlotFunction = std::function<Signature>;

// One registered signal (value: a pointer to the owner's Signal, not owned) or slot (value: a
// copy of the SlotFunction).
struct SignalSlotEntry
{
    std::string name;
    SignalType type = 0;
    boost::any value;
};

class Signals;
class Slots;

// (source registry, signal name, destination registry, slot name), ordered in that order.
struct SignalConnectionKey
{
    Signals* source = nullptr;
    std::string signalName;
    Slots* destination = nullptr;
    std::string slotName;

    friend bool operator<(const SignalConnectionKey& a, const SignalConnectionKey& b)
    {
        return std::tie(a.source, a.signalName, a.destination, a.slotName) <
               std::tie(b.source, b.signalName, b.destination, b.slotName);
    }
    friend bool operator==(const SignalConnectionKey& a, const SignalConnectionKey& b) = default;
};

// The signals an object emits, by name (case-sensitive), and the connections SignalConnector
// made from them. Message thread only.
class Signals
{
public:
    Signals() = default;
    // Forgets its connections without cutting them: a connection lives as long as its signal
    // (or until it is disconnected), and the slot's registry still cuts it when it goes.
    virtual ~Signals();

    Signals(const Signals&) = delete;
    Signals& operator=(const Signals&) = delete;

    // Registers the caller's signal (not owned; null is accepted, only connecting it fails)
    // under the name with the code of its signature. A name already registered keeps its
    // first signal and logs a warning. Instantiated for every code but 4.
    template <class Signature>
    void RegisterSignal(const std::string& name, SignalType type, Signal<Signature>* signal);

    // The entry of the name; false with a warning when the name is not registered (the entry
    // untouched).
    bool GetSignal(const std::string& name, SignalSlotEntry& entry) const;
    // The code of the named signal; false with a warning when the name is not registered.
    bool GetType(const std::string& name, SignalType& type) const;

    // Connections made from this registry's signals (for tests and diagnostics).
    std::size_t GetConnectionCount() const { return m_connections.size(); }

private:
    friend class SignalConnector;
    friend class Slots;

    void AddEntry(SignalSlotEntry entry);

    std::map<std::string, SignalSlotEntry> m_signals;
    std::map<SignalConnectionKey, boost::signals2::connection> m_connections;
};

// The slots an object accepts, by name (case-sensitive). Destroying it cuts every connection
// made to its slots and drops their keys from the sources' tables: no signal reaches an
// object that is gone, and no stale key refuses a later connection of the same names.
class Slots
{
public:
    Slots() = default;
    virtual ~Slots();

    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;

    // Registers a copy of the function (an empty one is accepted; only connecting it fails).
    // A name already registered keeps its first function and logs a warning. Instantiated
    // for codes 0-3, 5 and 6.
    template <class Signature>
    void RegisterSlot(const std::string& name, SignalType type, SlotFunction<Signature> slot);

    bool GetSlot(const std::string& name, SignalSlotEntry& entry) const;
    // True when a slot of the name is registered; logs nothing.
    bool HasSlot(const std::string& name) const;

private:
    friend class SignalConnector;
    friend class Signals;

    void AddEntry(SignalSlotEntry entry);

    // A connection made to one of these slots: the source registry while it lives (null
    // after it went) and the connection, which stays valid to cut after its signal went.
    struct Incoming
    {
        Signals* source = nullptr;
        boost::signals2::connection connection;
    };

    std::map<std::string, SignalSlotEntry> m_slots;
    std::multimap<SignalConnectionKey, Incoming> m_incoming;
};

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
