#pragma once
#include <functional>
#include <memory>

class Dialogs
{
public:
    virtual ~Dialogs() = default;
    virtual void Show() = 0;
};

class Listener
{
public:
    virtual void Heard(int) = 0;
};

class Plain
{
};

// Attached below by production code.
class Chunks
{
public:
    void SetDialogs(Dialogs* dialogs) { m_dialogs = dialogs; }
    void SetPlain(Plain* plain) { m_plain = plain; } // not an interface: no seam
    void SetCount(int count);                       // no seam
private:
    Dialogs* m_dialogs = nullptr;
    Plain* m_plain = nullptr;
};

// Loose: only the test calls it, although Chunks::SetDialogs of the same name is attached.
class Filters
{
public:
    void SetDialogs(Dialogs* dialogs) { m_dialogs = dialogs; }
    void SetSink(std::function<void(int)> sink) { m_sink = sink; }
    void SetShared(std::shared_ptr<Dialogs> dialogs) { m_shared = std::move(dialogs); }
    void AddHeardListener(Listener* listener);
    void RegisterKind(int kind, Listener* listener);
private:
    Dialogs* m_dialogs = nullptr;
    std::function<void(int)> m_sink;
    std::shared_ptr<Dialogs> m_shared;
};

// Attached through its base.
class Base
{
public:
    virtual ~Base() = default;
    virtual void SetOwner(Dialogs* owner) = 0;
};

class Derived : public Base
{
public:
    void SetOwner(Dialogs* owner) override;
};

// Allowed in the allowance file.
class Clocked
{
public:
    using Clock = std::function<long()>;
    void SetClock(Clock clock) { m_clock = clock; }
private:
    Clock m_clock;
};
