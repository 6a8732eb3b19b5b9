#pragma once

#include "interface/MessageKinds.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Morvane {

// The record carried by GUI messages: value and index vectors, an int and a word count, and
// whether it was built as a float or an integer record. Deleted through its base by whoever
// ends up owning it (the messenger, after the kind's last listener).
class TQGuiMessage
{
public:
    enum class Values
    {
        kFloat,
        kInteger,
    };

    TQGuiMessage() = default;
    TQGuiMessage(std::vector<float> floats, std::vector<std::int32_t> ints, int intValue = 0)
        : m_floats(std::move(floats)), m_ints(std::move(ints)), m_int(intValue), m_count(static_cast<int>(m_ints.size()))
    {
    }
    // A float record of `count` values (flags 1, 0; no integers) or an integer record of
    // `count` integers (flags 0, 1; no values), all 0 for the poster to fill.
    TQGuiMessage(Values values, int count);
    virtual ~TQGuiMessage() { FreeValues(); }

    // Releases both vectors and leaves them empty.
    void FreeValues();

    std::vector<float> m_floats;
    std::vector<std::int32_t> m_ints;
    int m_int = 0;
    int m_count = 0;
    std::int32_t m_floatFlag = 0;
    std::int32_t m_intFlag = 0;
};

// A GUI message record with texts (the status lines of loaders and the importer).
class TQGuiMessageWithMultipleString : public TQGuiMessage
{
public:
    using TQGuiMessage::TQGuiMessage;
    ~TQGuiMessageWithMultipleString() override { m_strings.clear(); }

    juce::StringArray m_strings;
};

// A GUI message record with a file: a sample file given to a pad, with the pad, layer and
// flags of the request as its integers.
class TQGuiMessageWithFile : public TQGuiMessage
{
public:
    using TQGuiMessage::TQGuiMessage;
    // An integer record of these integers.
    TQGuiMessageWithFile(std::vector<std::int32_t> ints, juce::File file)
        : TQGuiMessage({}, std::move(ints)), m_file(std::move(file))
    {
        m_intFlag = 1;
    }
    ~TQGuiMessageWithFile() override { m_file = juce::File(); }

    juce::File m_file;
};

// A GUI message record with file names: the target of a pattern's audio export (kind 40),
// with the bank, pattern and a 1 as its integers.
class TQGuiMessageWithMultipleFilename : public TQGuiMessage
{
public:
    using TQGuiMessage::TQGuiMessage;
    TQGuiMessageWithMultipleFilename(juce::StringArray fileNames, std::vector<std::int32_t> ints)
        : TQGuiMessage({}, std::move(ints)), m_fileNames(std::move(fileNames))
    {
        m_intFlag = 1;
    }

    juce::StringArray m_fileNames;
};

// The record of a status kind (GuiMessageKind::StatusText, StatusProgress): a float record
// with one value (the progress for StatusProgress, narrowed to float; 0 for any other kind)
// and the one text.
std::unique_ptr<TQGuiMessageWithMultipleString> MakeStatusMessage(int kind, const juce::String& text,
                                                                  double progress = 0.0);

// A message posted to a juce::MessageListener and read back in its handleMessage on the
// message thread. The meaning of type, id and value belongs to the receiver; the data
// pointer is not owned (the destructor leaves it alone).
class TQMessage : public juce::Message
{
public:
    TQMessage(std::int32_t type, std::int32_t id, std::int32_t value, void* data)
        : m_type(type), m_id(id), m_value(value), m_data(data)
    {
    }

    std::int32_t GetType() const { return m_type; }
    std::int32_t GetId() const { return m_id; }
    std::int32_t GetValue() const { return m_value; }
    // The value field read as the bits of a float (see FloatBits).
    float GetFloatValue() const;
    void* GetData() const { return m_data; }

    static std::int32_t FloatBits(float value);

private:
    std::int32_t m_type;
    std::int32_t m_id;
    std::int32_t m_value;
    void* m_data;
};

} // namespace Morvane
