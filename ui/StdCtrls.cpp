#include "ui/StdCtrls.h"

#include "ui/Forms.h"

TLabel::TLabel(TComponent* owner) : TControl(owner, ckLabel) { SetParentColor(true); }

TButton::TButton(TComponent* owner) : TWinControl(owner, ckButton) { SetTabStop(true); }

void TButton::Click() { TWinControl::Click(); }

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner, ckCheckBox) { SetTabStop(true); }

void TCheckBox::SetChecked(bool checked)
{
    if (checked == checked_) return;
    checked_ = checked;
    if (peer_) peer_->SetChecked(checked_);
    // The qualified call runs the base click directly; a virtual Click() would land in
    // TCheckBox::Click and toggle the box again.
    TWinControl::Click();
}

void TCheckBox::Click() { SetChecked(!checked_); }

void TCheckBox::PeerCreated()
{
    TWinControl::PeerCreated();
    peer_->SetChecked(checked_);
}

int TStrings::Add(const std::string& item)
{
    items_.push_back(item);
    Changed();
    return Count() - 1;
}

void TStrings::Clear()
{
    items_.clear();
    Changed();
}

void TStrings::Changed()
{
    if (owner_->Kind() != ckComboBox) return;
    auto* combo = static_cast<TComboBox*>(owner_);
    // Clear leaves a count of 0, so a selection of 2 drops to -1; Add never invalidates one.
    if (combo->itemIndex_ >= Count()) combo->itemIndex_ = -1;
    if (combo->Peer()) {
        combo->Peer()->SetItems(items_);
        combo->Peer()->SetItemIndex(combo->itemIndex_);
    }
}

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner, ckComboBox)
{
    SetTabStop(true);
    SetColor(clWindow);
}

void TComboBox::SetItemIndex(int index)
{
    if (index < -1 || index >= Items.Count()) index = -1;
    if (index == itemIndex_) return;
    itemIndex_ = index;
    if (peer_) peer_->SetItemIndex(itemIndex_);
}

void TComboBox::SetDropDownCount(int count)
{
    dropDownCount_ = count < 1 ? 1 : count;
    if (peer_) peer_->SetDropDownCount(dropDownCount_);
}

std::string TComboBox::Text() const { return itemIndex_ >= 0 ? Items[itemIndex_] : std::string(); }

bool TComboBox::DroppedDown() const { return peer_ && peer_->DroppedDown(); }

void TComboBox::PeerSelected(int index)
{
    Application->Guard([&] {
        itemIndex_ = index >= 0 && index < Items.Count() ? index : -1;
        Click();
    });
}

TMemo::TMemo(TComponent* owner) : TWinControl(owner, ckMemo)
{
    SetTabStop(true);
    SetColor(clWindow);
}

void TMemo::SetLines(const std::vector<std::string>& lines)
{
    lines_ = lines;
    SetCaption(Text());
}

std::string TMemo::Text() const
{
    std::string text;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i) text += "\r\n";
        text += lines_[i];
    }
    return text;
}
