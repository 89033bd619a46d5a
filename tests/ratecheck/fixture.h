// The rate check's window on the simulated PC through the headless backend: made and shown as
// the program body does, then devices are "moved" while the virtual clock runs.
#pragma once

#include "ratecheck/RateCheckF.h"
#include "sim/input/rawinput.h"
#include "sim/pnp/pnp.h"
#include "tests/settings/fixture.h"
#include "ui/headless/Headless.h"

#include <stdexcept>
#include <string>
#include <vector>

class RateCheckTest : public SimulatedPc {
public:
    void SetUp() override
    {
        SimulatedPc::SetUp();
        headless::Reset();
    }
    void TearDown() override
    {
        Application->DestroyForms();
        frmRateCheck = nullptr;
        CloseSets();
        sim::machine().Part<sim::Clipboard>().Clear();
        EXPECT_EQ(sim::machine().OpenHandles(), 0u) << sim::machine().DescribeOpenHandles();
        SimulatedPc::TearDown();
    }

    TfrmRateCheck& Open()
    {
        Application->Initialize();
        Application->SetTitle("LENTRIX Rate Check");
        Application->CreateForm(frmRateCheck);
        frmRateCheck->Show();
        return *frmRateCheck;
    }

    static std::string Id(const char* prefix) { return Node(prefix).instanceId; }
    static void Move(const char* prefix) { ASSERT_TRUE(sim::StartMoving(Id(prefix))); }
    static void Stop(const char* prefix) { ASSERT_TRUE(sim::StopMoving(Id(prefix))); }
    static void Wait(unsigned ms) { headless::Advance(ms); }

    // The rows whose instance ID column shows that device, in table order.
    static std::vector<TMeasuredDevice*> RowsOf(const TfrmRateCheck& frm, const std::string& instanceId)
    {
        std::vector<TMeasuredDevice*> rows;
        for (const auto& d : frm.FDevices)
            if (d->Cells[1] == instanceId) rows.push_back(d.get());
        return rows;
    }
    static TMeasuredDevice& RowOf(const TfrmRateCheck& frm, const char* prefix)
    {
        auto rows = RowsOf(frm, Id(prefix));
        if (rows.size() != 1) throw std::runtime_error(std::to_string(rows.size()) + " rows of " + prefix);
        return *rows.front();
    }

    // The texts the grid paints in the row (from 0), column by column.
    static std::vector<std::string> PaintedRow(TfrmRateCheck& frm, int index)
    {
        headless::Recording paint = headless::Paint(*frm.dgRates);
        std::vector<std::string> texts;
        int row = index + frm.dgRates->FixedRows();
        for (int c = 0; c < frm.dgRates->ColCount(); ++c) {
            std::string text;
            for (const auto* op : paint.TextsIn(frm.dgRates->CellRect(c, row))) text += op->text;
            texts.push_back(text);
        }
        return texts;
    }

    // The filter on the device at the rate of that row of the rate box, and a restart: the real
    // driver rewrites the select-configuration request.
    void FilterAndRestart(const char* prefix, DWORD rateIndex)
    {
        InstallFilterService();
        TDevice& device = Device(prefix);
        device.SetFilterPresent(true);
        device.SetRateIndex(rateIndex);
        RestartDevice(device);
        ASSERT_TRUE(sim::FilterAttached(Node(prefix).devInst));
    }
};
