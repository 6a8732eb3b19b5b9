#pragma once

// Parameters of an effect: the type-independent AAX_IParameter that the parameter manager
// keeps, AAX_CParameter<T> with its taper (real value <-> normalised 0..1) and display
// (value <-> text) delegates, and the delegates the kit offers.

#include "platform/aax/AAX_BinaryInterface.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace Morvane::Aax {

using AAX_CString = std::string;

//------------------------------------------------------------------------------------------
// Delegates.

template <class T>
class AAX_ITaperDelegate
{
public:
    virtual ~AAX_ITaperDelegate() = default;
    virtual AAX_ITaperDelegate* Clone() const = 0;
    virtual T GetMinimumValue() const = 0;
    virtual T GetMaximumValue() const = 0;
    virtual T ConstrainRealValue(T value) const = 0;
    virtual T NormalizedToReal(double normalizedValue) const = 0;
    virtual double RealToNormalized(T realValue) const = 0;
};

template <class T>
class AAX_IDisplayDelegate
{
public:
    virtual ~AAX_IDisplayDelegate() = default;
    virtual AAX_IDisplayDelegate* Clone() const = 0;
    // The text of the value, at most `maxChars` characters; false when there is none.
    virtual bool ValueToString(T value, std::int32_t maxChars, AAX_CString* valueString) const = 0;
    virtual bool StringToValue(const AAX_CString& valueString, T* value) const = 0;
};

// Two states: normalised values from 0.5 up are the true state.
template <class T>
class AAX_CBinaryTaperDelegate : public AAX_ITaperDelegate<T>
{
public:
    AAX_CBinaryTaperDelegate* Clone() const override { return new AAX_CBinaryTaperDelegate(*this); }
    T GetMinimumValue() const override { return static_cast<T>(false); }
    T GetMaximumValue() const override { return static_cast<T>(true); }
    T ConstrainRealValue(T value) const override { return static_cast<T>(static_cast<bool>(value)); }
    T NormalizedToReal(double normalizedValue) const override { return static_cast<T>(normalizedValue >= 0.5); }
    double RealToNormalized(T realValue) const override { return static_cast<bool>(realValue) ? 1.0 : 0.0; }
};

// A straight line from the minimum (normalised 0) to the maximum (normalised 1). With
// RealPrecision above 0 real values are rounded to that many decimal places.
template <class T, int RealPrecision = 0>
class AAX_CLinearTaperDelegate : public AAX_ITaperDelegate<T>
{
public:
    AAX_CLinearTaperDelegate(T minValue = 0, T maxValue = 1) : mMinValue(minValue), mMaxValue(maxValue) {}

    AAX_CLinearTaperDelegate* Clone() const override { return new AAX_CLinearTaperDelegate(*this); }
    T GetMinimumValue() const override { return mMinValue; }
    T GetMaximumValue() const override { return mMaxValue; }
    T ConstrainRealValue(T value) const override
    {
        if constexpr (RealPrecision > 0)
        {
            const double scale = std::pow(10.0, RealPrecision);
            value = static_cast<T>(std::round(static_cast<double>(value) * scale) / scale);
        }
        const T low = std::min(mMinValue, mMaxValue);
        const T high = std::max(mMinValue, mMaxValue);
        return std::clamp(value, low, high);
    }
    T NormalizedToReal(double normalizedValue) const override
    {
        const double n = std::clamp(normalizedValue, 0.0, 1.0);
        const double real = static_cast<double>(mMinValue) + n * (static_cast<double>(mMaxValue) - mMinValue);
        return ConstrainRealValue(static_cast<T>(real));
    }
    double RealToNormalized(T realValue) const override
    {
        const double range = static_cast<double>(mMaxValue) - static_cast<double>(mMinValue);
        if (range == 0.0)
            return 0.0;
        const double n = (static_cast<double>(ConstrainRealValue(realValue)) - mMinValue) / range;
        return std::clamp(n, 0.0, 1.0);
    }

private:
    T mMinValue;
    T mMaxValue;
};

template <class T>
class AAX_CBinaryDisplayDelegate : public AAX_IDisplayDelegate<T>
{
public:
    AAX_CBinaryDisplayDelegate(const char* falseString, const char* trueString)
        : mFalseString(falseString), mTrueString(trueString)
    {
    }

    AAX_CBinaryDisplayDelegate* Clone() const override { return new AAX_CBinaryDisplayDelegate(*this); }
    bool ValueToString(T value, std::int32_t maxChars, AAX_CString* valueString) const override
    {
        *valueString = (static_cast<bool>(value) ? mTrueString : mFalseString).substr(0, Limit(maxChars));
        return true;
    }
    bool StringToValue(const AAX_CString& valueString, T* value) const override
    {
        if (valueString != mTrueString && valueString != mFalseString)
            return false;
        *value = static_cast<T>(valueString == mTrueString);
        return true;
    }

private:
    static std::size_t Limit(std::int32_t maxChars) { return maxChars > 0 ? static_cast<std::size_t>(maxChars) : 0; }

    AAX_CString mFalseString;
    AAX_CString mTrueString;
};

// The number with `Precision` decimals, then `SpaceAfter` blanks (room before a unit).
template <class T, int Precision = 2, int SpaceAfter = 0>
class AAX_CNumberDisplayDelegate : public AAX_IDisplayDelegate<T>
{
public:
    AAX_CNumberDisplayDelegate* Clone() const override { return new AAX_CNumberDisplayDelegate(*this); }
    bool ValueToString(T value, std::int32_t maxChars, AAX_CString* valueString) const override
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", Precision, static_cast<double>(value));
        *valueString = text;
        valueString->append(static_cast<std::size_t>(SpaceAfter), ' ');
        valueString->resize(std::min(valueString->size(), maxChars > 0 ? static_cast<std::size_t>(maxChars) : 0));
        return true;
    }
    bool StringToValue(const AAX_CString& valueString, T* value) const override
    {
        const char* begin = valueString.c_str();
        char* end = nullptr;
        const double parsed = std::strtod(begin, &end);
        if (end == begin || !std::isfinite(parsed))
            return false;
        while (*end == ' ')
            ++end;
        if (*end != '\0')
            return false;
        *value = static_cast<T>(parsed);
        return true;
    }
};

//------------------------------------------------------------------------------------------
// Parameters.

// What the parameter manager keeps of every parameter. Values are normalised (0..1) doubles,
// read and written from any thread. Set, touch and release go to the instance's controller
// as requests; the host answers a set request by updating the value (UpdateNormalizedValue,
// through the effect's UpdateParameterNormalizedValue). Without a controller a set updates
// the value at once.
class AAX_IParameter
{
public:
    AAX_IParameter(AAX_CParamID identifier, const AAX_CString& name, bool automatable);
    virtual ~AAX_IParameter() = default;

    AAX_IParameter(const AAX_IParameter&) = delete;
    AAX_IParameter& operator=(const AAX_IParameter&) = delete;

    AAX_CParamID Identifier() const { return mIdentifier.c_str(); }
    const AAX_CString& Name() const { return mName; }
    bool Automatable() const { return mAutomatable; }

    double GetNormalizedValue() const { return mNormalizedValue.load(std::memory_order_acquire); }
    virtual double GetNormalizedDefaultValue() const = 0;
    // Asks the host to set the value (see above). NaN is refused; values are clamped to 0..1.
    void SetNormalizedValue(double normalizedValue);
    // Takes the value the host set (NaN refused, clamped to 0..1); false when refused.
    bool UpdateNormalizedValue(double normalizedValue);
    void Touch();
    void Release();

    void SetNumberOfSteps(std::uint32_t steps) { mNumberOfSteps = steps; }
    std::uint32_t GetNumberOfSteps() const { return mNumberOfSteps; }
    void SetType(AAX_EParameterType type) { mType = type; }
    AAX_EParameterType GetType() const { return mType; }

    // The display text of a normalised value.
    virtual bool GetNormalizedValueString(double normalizedValue, std::int32_t maxChars,
                                          AAX_CString* valueString) const = 0;
    bool GetValueString(std::int32_t maxChars, AAX_CString* valueString) const
    {
        return GetNormalizedValueString(GetNormalizedValue(), maxChars, valueString);
    }

    // Set by the parameter manager.
    void SetController(AAX_IController* controller) { mController = controller; }

protected:
    void StoreNormalizedValue(double normalizedValue)
    {
        mNormalizedValue.store(normalizedValue, std::memory_order_release);
    }

private:
    AAX_CString mIdentifier;
    AAX_CString mName;
    bool mAutomatable;
    std::atomic<double> mNormalizedValue{0.0};
    std::uint32_t mNumberOfSteps = 128;
    AAX_EParameterType mType = AAX_eParameterType_Continuous;
    AAX_IController* mController = nullptr;
};

template <class T>
class AAX_CParameter : public AAX_IParameter
{
public:
    AAX_CParameter(AAX_CParamID identifier, const AAX_CString& name, T defaultValue,
                   const AAX_ITaperDelegate<T>& taperDelegate, const AAX_IDisplayDelegate<T>& displayDelegate,
                   bool automatable = false)
        : AAX_IParameter(identifier, name, automatable),
          mTaperDelegate(taperDelegate.Clone()),
          mDisplayDelegate(displayDelegate.Clone()),
          mDefaultValue(mTaperDelegate->ConstrainRealValue(defaultValue))
    {
        StoreNormalizedValue(mTaperDelegate->RealToNormalized(mDefaultValue));
    }

    T GetDefaultValue() const { return mDefaultValue; }
    T GetValue() const { return mTaperDelegate->NormalizedToReal(GetNormalizedValue()); }
    void SetValue(T value) { SetNormalizedValue(mTaperDelegate->RealToNormalized(value)); }

    double GetNormalizedDefaultValue() const override { return mTaperDelegate->RealToNormalized(mDefaultValue); }
    bool GetNormalizedValueString(double normalizedValue, std::int32_t maxChars,
                                  AAX_CString* valueString) const override
    {
        return mDisplayDelegate->ValueToString(mTaperDelegate->NormalizedToReal(normalizedValue), maxChars,
                                               valueString);
    }

    const AAX_ITaperDelegate<T>& TaperDelegate() const { return *mTaperDelegate; }
    const AAX_IDisplayDelegate<T>& DisplayDelegate() const { return *mDisplayDelegate; }

private:
    std::unique_ptr<AAX_ITaperDelegate<T>> mTaperDelegate;
    std::unique_ptr<AAX_IDisplayDelegate<T>> mDisplayDelegate;
    T mDefaultValue;
};

} // namespace Morvane::Aax
