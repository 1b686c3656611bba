// The operation chooser and the two steps of the operation wizard with their
// controls in reach of the window tests.
#pragma once

#include "dialog_probes.h"
#include "operation_chooser.h"
#include "operation_wizard.h"

namespace desktoptest {

struct Chooser : frmContext {
    using frmContext::frmContext;
    using frmContextI::m_mark;
    using frmContextI::m_sign;
    using frmContextI::m_signAndMark;
    using frmContextI::m_verify;
};

struct Step1 : frmWizzard1 {
    using frmWizzard1::frmWizzard1;
    using frmWizzardI1::m_browse;
    using frmWizzardI1::m_cancel;
    using frmWizzardI1::m_heading;
    using frmWizzardI1::m_instruction;
    using frmWizzardI1::m_next;
    using frmWizzardI1::m_path;
    using frmWizzardI1::m_view;
};

struct Step2 : frmWizzard2 {
    using frmWizzard2::frmWizzard2;
    using frmWizzardI2::m_cancel;
    using frmWizzardI2::m_heading;
    using frmWizzardI2::m_next;
    using frmWizzardI2::m_operation;
};

}  // namespace desktoptest
