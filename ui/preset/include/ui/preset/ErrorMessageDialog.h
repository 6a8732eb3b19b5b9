#pragma once

// The dialog of an error message: a general dialog under its own class, so that views and
// tests can tell an error from a question.

#include "ui/skin/Dialog.h"

namespace Morvane::JuceMorvaneLib {

class ErrorMessageDialog : public MorvaneDialog
{
public:
    using MorvaneDialog::MorvaneDialog;
};

} // namespace Morvane::JuceMorvaneLib
