// A form of the framework on the headless backend, with controls made as a window makes them.
#pragma once

#include "sim/devices/devices.h"
#include "sim/system/system.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/Grids.h"
#include "ui/StdCtrls.h"
#include "ui/headless/Headless.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// gtest picks this overload up by argument-dependent lookup, so a failed comparison of rectangles
// prints position and size, as in (50,40 350x180).
inline void PrintTo(const TRect& r, std::ostream* os)
{
    *os << "(" << r.Left << "," << r.Top << " " << r.Width() << "x" << r.Height() << ")";
}

class TTestForm : public TForm {
public:
    explicit TTestForm(TComponent* owner) : TForm(owner, "TTestForm") { SetClientSize(400, 300); }
};

class Framework : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::LoadDefaultProfile();  // message boxes are the simulated PC's
        headless::Reset();
    }
    // NewForm hands out references to forms made through Application, and no test deletes one;
    // they are destroyed here, after each test.
    void TearDown() override { Application->DestroyForms(); }

    TTestForm& NewForm(bool show = true)
    {
        TTestForm* form = nullptr;
        Application->CreateForm(form);
        if (show) form->Show();
        return *form;
    }

    // The new control is owned by the parent's form, or by the parent itself when it has none, so
    // the tests never delete controls. It gets its bounds before its parent and therefore joins
    // the form already in place.
    template <class T>
    static T& Add(TWinControl& parent, int left, int top, int width, int height)
    {
        T* control = new T(parent.ParentForm() ? static_cast<TComponent*>(parent.ParentForm()) : &parent);
        control->SetBounds(left, top, width, height);
        control->SetParent(&parent);
        return *control;
    }

    static std::vector<sim::ShownMessageBox>& Boxes() { return sim::machine().Part<sim::MessageBoxes>().shown; }
};
