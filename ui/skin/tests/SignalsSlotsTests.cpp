#include "ui/skin/SignalConnector.h"
#include "ui/skin/SignalsSlots.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace SignalsSlotsTests {

using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::Testing::LogCapture;
using Journal = std::vector<std::string>;

// A widget as the skins see one: its own signals, and slots that write what they received.
struct Widget : Signals, Slots
{
    Widget(std::string widgetName, Journal& journal) : name(std::move(widgetName))
    {
        RegisterSignal("Clicked", kSignalVoid, &clicked);
        RegisterSignal("ValueChanged", kSignalInt, &valueChanged);
        RegisterSignal("Moved", kSignalIntInt, &moved);
        RegisterSignal("FileChanged", kSignalString, &fileChanged);
        RegisterSignal("Named", kSignalStringInt, &named);
        RegisterSignal("Level", kSignalDouble, &level);
        RegisterSignal("Position", kSignalDoubleDouble, &position);
        RegisterSignal("Marked", kSignalParamIdInt, &marked);

        RegisterSlot<void()>("Open", kSignalVoid, [this, &journal] { journal.push_back(name + ".Open"); });
        RegisterSlot<void(int)>("SetValue", kSignalInt,
                                [this, &journal](int v) { journal.push_back(name + ".SetValue " + std::to_string(v)); });
        RegisterSlot<void(int, int)>("Move", kSignalIntInt, [this, &journal](int x, int y) {
            journal.push_back(name + ".Move " + std::to_string(x) + "," + std::to_string(y));
        });
        RegisterSlot<void(const std::string&)>("FileChanged", kSignalString, [this, &journal](const std::string& f) {
            journal.push_back(name + ".FileChanged " + f);
        });
        RegisterSlot<void(const std::string&, int)>("Rename", kSignalStringInt,
                                                    [this, &journal](const std::string& s, int i) {
                                                        journal.push_back(name + ".Rename " + s + std::to_string(i));
                                                    });
        RegisterSlot<void(double)>("SetLevel", kSignalDouble, [this, &journal](double v) {
            journal.push_back(name + ".SetLevel " + std::to_string(v));
        });
        RegisterSlot<void(Morvane::Kelto::ParamId, int)>(
            "Mark", kSignalParamIdInt, [this, &journal](Morvane::Kelto::ParamId id, int v) {
                journal.push_back(name + ".Mark " + std::to_string(id.value) + "," + std::to_string(v));
            });
    }

    std::string name;
    Signal<void()> clicked;
    Signal<void(int)> valueChanged;
    Signal<void(int, int)> moved;
    Signal<void(const std::string&)> fileChanged;
    Signal<void(const std::string&, int)> named;
    Signal<void(double)> level;
    Signal<void(double, double)> position;
    Signal<void(Morvane::Kelto::ParamId, int)> marked;
};

TEST(SignalsSlots, RegistrationKeepsTheFirstAndNamesAreCaseSensitive)
{
    LogCapture log({ "internal" });
    Journal journal;
    Widget widget("Pad", journal);

    struct Expected
    {
        const char* name;
        SignalType type;
    };
    for (const Expected& e : { Expected { "Clicked", 0 }, Expected { "ValueChanged", 1 }, Expected { "Moved", 2 },
                               Expected { "FileChanged", 3 }, Expected { "Named", 5 }, Expected { "Level", 6 },
                               Expected { "Position", 7 }, Expected { "Marked", 8 } })
    {
        SignalType type = -1;
        EXPECT_TRUE(widget.GetType(e.name, type)) << e.name;
        EXPECT_EQ(type, e.type) << e.name;
    }
    SignalSlotEntry slot;
    ASSERT_TRUE(widget.GetSlot("FileChanged", slot)); // the same name as a signal: another table
    EXPECT_EQ(slot.type, kSignalString);
    EXPECT_EQ(slot.name, "FileChanged");

    // A second "FileChanged" keeps the first signal and warns once.
    Signal<void(const std::string&)> second;
    widget.RegisterSignal("FileChanged", kSignalString, &second);
    SignalSlotEntry entry;
    ASSERT_TRUE(widget.GetSignal("FileChanged", entry));
    EXPECT_EQ(boost::any_cast<Signal<void(const std::string&)>*>(entry.value), &widget.fileChanged);
    EXPECT_NE(log.LineWith("signal is registered for the second time : FileChanged"), "");
    widget.RegisterSlot<void()>("Open", kSignalVoid, {});
    EXPECT_NE(log.LineWith("slot is registered for the second time : Open"), "");
    ASSERT_TRUE(widget.GetSlot("Open", entry));
    EXPECT_TRUE(static_cast<bool>(boost::any_cast<SlotFunction<void()>>(entry.value)));

    // Unknown and differently cased names: false, outputs untouched, one warning each.
    log.Clear();
    SignalType type = 42;
    EXPECT_FALSE(widget.GetType("clicked", type));
    EXPECT_EQ(type, 42);
    entry.name = "kept";
    EXPECT_FALSE(widget.GetSignal("CLICKED", entry));
    EXPECT_FALSE(widget.GetSlot("open", entry));
    EXPECT_EQ(entry.name, "kept");
    EXPECT_TRUE(widget.HasSlot("Open"));
    EXPECT_FALSE(widget.HasSlot("OPEN"));
    EXPECT_NE(log.LineWith("this signal is not registered: clicked"), "");
    EXPECT_NE(log.LineWith("this signal is not registered: CLICKED"), "");
    EXPECT_NE(log.LineWith("this slot is not registered: open"), "");
    EXPECT_EQ(log.Count(), 3u); // HasSlot logs nothing

    // A null signal and an empty function are listed like any other entry.
    widget.RegisterSignal<void()>("Nothing", kSignalVoid, nullptr);
    widget.RegisterSlot<void()>("Empty", kSignalVoid, {});
    EXPECT_TRUE(widget.GetSignal("Nothing", entry));
    EXPECT_TRUE(widget.GetSlot("Empty", entry));
}

TEST(SignalConnector, ConnectsInOrderOncePerPairAndDisconnects)
{
    LogCapture log({ "internal", "description" });
    Journal journal;
    Widget source("Knob", journal);
    Widget a("A", journal);
    Widget b("B", journal);
    Widget c("C", journal);

    EXPECT_TRUE(SignalConnector(&source, &b).Connect("ValueChanged", "SetValue"));
    EXPECT_TRUE(SignalConnector(&source, &a).Connect("ValueChanged", "SetValue"));
    EXPECT_TRUE(SignalConnector(&source, &c).Connect("ValueChanged", "SetValue"));
    source.valueChanged(7);
    EXPECT_EQ(journal, (Journal { "B.SetValue 7", "A.SetValue 7", "C.SetValue 7" }));

    // The same pair again: refused, one connection.
    journal.clear();
    EXPECT_FALSE(SignalConnector(&source, &a).Connect("ValueChanged", "SetValue"));
    EXPECT_NE(log.LineWith("connection already exists"), "");
    EXPECT_EQ(source.GetConnectionCount(), 3u);

    // Cut, cut again (refused), then joined anew at the back.
    EXPECT_TRUE(SignalConnector(&source, &b).Disconnect("ValueChanged", "SetValue"));
    EXPECT_FALSE(SignalConnector(&source, &b).Disconnect("ValueChanged", "SetValue"));
    EXPECT_NE(log.LineWith("connection does not exist"), "");
    source.valueChanged(1);
    EXPECT_TRUE(SignalConnector(&source, &b).Connect("ValueChanged", "SetValue"));
    source.valueChanged(2);
    EXPECT_EQ(journal, (Journal { "A.SetValue 1", "C.SetValue 1", "A.SetValue 2", "C.SetValue 2", "B.SetValue 2" }));

    // Other sources, same names and destination: other keys.
    journal.clear();
    Widget other("Other", journal);
    EXPECT_TRUE(SignalConnector(&other, &a).Connect("ValueChanged", "SetValue"));
    other.valueChanged(3);
    EXPECT_EQ(journal, (Journal { "A.SetValue 3" }));

    // Every signature reaches its slot.
    journal.clear();
    SignalConnector toA(&source, &a);
    EXPECT_TRUE(toA.Connect("Clicked", "Open"));
    EXPECT_TRUE(toA.Connect("Moved", "Move"));
    EXPECT_TRUE(toA.Connect("FileChanged", "FileChanged"));
    EXPECT_TRUE(toA.Connect("Named", "Rename"));
    EXPECT_TRUE(toA.Connect("Level", "SetLevel"));
    EXPECT_TRUE(toA.Connect("Marked", "Mark"));
    source.clicked();
    source.moved(3, 4);
    source.fileChanged("kick.wav");
    source.named("Pad", 2);
    source.level(0.5);
    source.marked(Morvane::Kelto::ParamId { 1760 }, 1);
    EXPECT_EQ(journal, (Journal { "A.Open", "A.Move 3,4", "A.FileChanged kick.wav", "A.Rename Pad2",
                                  "A.SetLevel 0.500000", "A.Mark 1760,1" }));

    // The last code of the set is cut like the others.
    journal.clear();
    EXPECT_TRUE(toA.Disconnect("Marked", "Mark"));
    source.marked(Morvane::Kelto::ParamId { 1760 }, 0);
    EXPECT_EQ(journal, Journal {});
}

TEST(SignalConnector, RefusalsAreLoggedAndChangeNothing)
{
    LogCapture log({ "internal", "description" });
    Journal journal;
    Widget source("Knob", journal);
    Widget target("Pad", journal);
    SignalConnector connector(&source, &target);

    struct Case
    {
        const char* signal;
        const char* slot;
        std::vector<std::string> lines; // in order
    };
    const Case cases[] = {
        // The slot is not looked up when the signal is missing.
        { "ValueChangd", "SetValu",
          { "this signal is not registered: ValueChangd", "This signal or slot does not exist in this component" } },
        { "ValueChanged", "SetValu",
          { "this slot is not registered: SetValu", "This signal or slot does not exist in this component" } },
        // Both start with a string, yet the codes differ.
        { "FileChanged", "Rename", { "This signal type is not compatible with this slot type" } },
        // No slot of code 7 exists.
        { "Position", "SetLevel", { "This signal type is not compatible with this slot type" } },
        // A pair of ints is no parameter id and value.
        { "Moved", "Mark", { "This signal type is not compatible with this slot type" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.signal) + " -> " + c.slot);
        log.Clear();
        EXPECT_FALSE(connector.Connect(c.signal, c.slot));
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), c.lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_NE(lines[i].find(c.lines[i]), std::string::npos) << lines[i];
        log.Clear();
        EXPECT_FALSE(connector.Disconnect(c.signal, c.slot));
        EXPECT_EQ(log.Lines().size(), c.lines.size());
    }
    EXPECT_EQ(source.GetConnectionCount(), 0u);

    // A null signal and an empty function are refused at connection, with bare lines.
    source.RegisterSignal<void()>("Nothing", kSignalVoid, nullptr);
    target.RegisterSlot<void()>("Empty", kSignalVoid, {});
    log.Clear();
    EXPECT_FALSE(connector.Connect("Nothing", "Open"));
    EXPECT_FALSE(connector.Connect("Clicked", "Empty"));
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("any_cast<boost::signals2::signal<??? *> failed \n"), std::string::npos);
    EXPECT_NE(lines[1].find("any_cast<boost::signals2::slot<??? *> failed \n"), std::string::npos);
    EXPECT_EQ(lines[0].find(" [ "), std::string::npos); // no source position

    // A code outside the set, and a registration whose value does not match its code.
    Signal<void()> odd;
    source.RegisterSignal("Odd", 9, &odd);
    target.RegisterSlot<void()>("OddSlot", 9, [] {});
    log.Clear();
    EXPECT_FALSE(connector.Connect("Odd", "OddSlot"));
    EXPECT_NE(log.LineWith("This signal type does not exist"), "");
    source.RegisterSignal("Lying", kSignalInt, &odd);
    EXPECT_THROW(connector.Connect("Lying", "SetValue"), boost::bad_any_cast);
    EXPECT_EQ(source.GetConnectionCount(), 0u);
}

// Destroying an object's slots cuts what was connected to them and takes the keys out of the
// sources' tables: nothing reaches a destroyed object, and nothing stale refuses later.
TEST(SignalConnector, DestroyedSlotsAreCutAndForgotten)
{
    LogCapture log({ "internal", "description" });
    Journal journal;
    Widget source("Selector", journal);
    auto target = std::make_unique<Widget>("Panel", journal);
    auto kept = std::make_unique<Widget>("Kept", journal);
    ASSERT_TRUE(SignalConnector(&source, target.get()).Connect("ValueChanged", "SetValue"));
    ASSERT_TRUE(SignalConnector(&source, kept.get()).Connect("ValueChanged", "SetValue"));
    ASSERT_TRUE(SignalConnector(target.get(), target.get()).Connect("Clicked", "Open")); // to itself

    target.reset();
    EXPECT_EQ(source.GetConnectionCount(), 1u);
    source.valueChanged(5);
    EXPECT_EQ(journal, (Journal { "Kept.SetValue 5" }));

    // A view rebuilt in the same place connects again without "connection already exists".
    journal.clear();
    target = std::make_unique<Widget>("Panel", journal);
    EXPECT_TRUE(SignalConnector(&source, target.get()).Connect("ValueChanged", "SetValue"));
    source.valueChanged(6);
    EXPECT_EQ(journal, (Journal { "Kept.SetValue 6", "Panel.SetValue 6" }));
    EXPECT_EQ(log.LineWith("connection already exists"), "");

    // A source whose registry goes before its signal: the connection keeps working (it lives
    // with the signal), and the destination still cuts it when it goes.
    struct Emitter
    {
        Signal<void(int)> changed;
        std::unique_ptr<Signals> registry = std::make_unique<Signals>();
    } emitter;
    emitter.registry->RegisterSignal("Changed", kSignalInt, &emitter.changed);
    ASSERT_TRUE(SignalConnector(emitter.registry.get(), kept.get()).Connect("Changed", "SetValue"));
    emitter.registry.reset();
    journal.clear();
    emitter.changed(7);
    EXPECT_EQ(journal, (Journal { "Kept.SetValue 7" }));
    kept.reset();
    emitter.changed(8);
    source.valueChanged(9);
    EXPECT_EQ(journal, (Journal { "Kept.SetValue 7", "Panel.SetValue 9" }));
    EXPECT_EQ(source.GetConnectionCount(), 1u);
}

} // namespace SignalsSlotsTests
