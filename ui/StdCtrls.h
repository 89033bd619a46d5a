// The standard controls: label, button, check box, drop-down list and memo.
#pragma once

#include "ui/Controls.h"

#include <string>
#include <vector>

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
};

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* owner);
    // Esc anywhere in the form clicks the button.
    bool Cancel = false;
    // Clicks as the user's click does: OnClick under the error guard.
    void Click() override;
};

class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* owner);
    bool Checked() const { return checked_; }
    // Any change of the state, also from code, runs OnClick.
    void SetChecked(bool checked);

protected:
    void Click() override;  // the user's click toggles the box
    void PeerCreated() override;

private:
    bool checked_ = false;
};

enum TComboBoxStyle { csDropDown, csDropDownList };

// The items of a list control.
class TStrings {
public:
    explicit TStrings(TControl* owner) : owner_(owner) {}
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& operator[](int index) const { return items_.at(static_cast<size_t>(index)); }
    int Add(const std::string& item);
    void Clear();
    const std::vector<std::string>& Items() const { return items_; }

private:
    void Changed();
    TControl* owner_;
    std::vector<std::string> items_;
};

// Its items and item index reach its window while it is placed: fill it after SetParent.
class TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent* owner);
    TComboBoxStyle Style = csDropDownList;
    TStrings Items{this};
    int ItemIndex() const { return itemIndex_; }
    // From code: no event runs (the user's pick runs OnClick).
    void SetItemIndex(int index);
    int DropDownCount() const { return dropDownCount_; }
    void SetDropDownCount(int count);
    std::string Text() const;
    bool DroppedDown() const;

    // The backend reports: the user picked an item.
    void PeerSelected(int index);

protected:
    friend class TStrings;

private:
    int itemIndex_ = -1;
    int dropDownCount_ = 8;
};

class TMemo : public TWinControl {
public:
    explicit TMemo(TComponent* owner);
    bool ReadOnly = false;
    TBorderStyle BorderStyle = bsSingle;
    const std::vector<std::string>& Lines() const { return lines_; }
    void SetLines(const std::vector<std::string>& lines);
    // The lines joined with CR LF, as the edit control holds them.
    std::string Text() const;

private:
    std::vector<std::string> lines_;
};
