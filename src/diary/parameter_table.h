// ParameterTable: the parameter definitions of the plant loaded last (Init_Names fills it;
// the process holds exactly one, in ServerContext::params). Every operation on a plant
// loads that plant first and must not assume the table still belongs to it afterwards.
//
// Numbering: a "position" is the 1-based load order of the definitions that carry a diary
// value (index 1..249 except the annual-report indexes 181..189); IndexToPosition maps a
// value index to it (0 = not defined). Groups 0..50 list their members' value indexes in
// load order; the display order is groups 1..highest, group by group (group 0 excluded).
// The online and import lists are kept per plant 1..15 and survive loading other plants.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace karstell {

struct ParameterDefinition {
    int index = 0;
    int group = 0;
    QString name;
    QString unit = QStringLiteral(" ");
    bool keepOnMissing = false;
    std::uint8_t origin = 0;  // online / import bits as stored

    // "$F" + expression + "$", or empty. The UTF-8 copy is what the formula engine reads.
    const QString& formula() const { return formula_; }
    const std::string& formulaUtf8() const { return formulaUtf8_; }
    void setFormula(const QString& stored);
    bool hasFormula() const { return formula_.contains(QLatin1String("$F")); }
    // The text between "$F" and the next "$" (empty when there is none).
    QString expression() const;

private:
    QString formula_;
    std::string formulaUtf8_;
};

class ParameterTable {
public:
    static constexpr int kMaxPositions = 249;
    static constexpr int kTableSize = 253;  // value indexes 1..253
    static constexpr int kMaxGroup = 50;
    static constexpr int kMaxGroupMembers = 50;
    static constexpr int kListPlants = 15;  // plants with online/import lists
    static constexpr int kMaxListEntries = 180;

    ParameterTable();

    // --- Reading -------------------------------------------------------------------
    // Position of a value index; 0 when the index is not defined or outside 1..253.
    int IndexToPosition(int index) const;
    int positionCount() const { return static_cast<int>(positions_.size()); }
    // Definition at a position (1..positionCount()); an empty definition otherwise.
    const ParameterDefinition& position(int pos) const;
    // Definition of a value index, or nullptr.
    const ParameterDefinition* definition(int index) const;
    bool autoValue(int index) const;
    int highestGroup() const { return highestGroup_; }
    // Member value indexes of a group in load order; empty outside 0..50.
    const std::vector<int>& groupMembers(int group) const;
    const std::vector<int>& displayOrder() const { return displayOrder_; }
    // Entries in groups 1 and above (the length of the display order once built).
    int valueCount() const { return valueCount_; }
    // Online / import value indexes of plant 1..15 in definition order; empty otherwise.
    const std::vector<int>& onlineList(int plant) const;
    const std::vector<int>& importList(int plant) const;
    // The plant the definitions belong to ("@_ANL<n>", n); empty/0 before any load.
    const QString& plantDirName() const { return plantDirName_; }
    int plantNumber() const { return plantNumber_; }

    // --- Filling (Init_Names; tools and tests that need a table without files) ------
    // Forgets all definitions, groups, auto values and the display order, and clears the
    // online and import lists of `plant` (lists of other plants stay).
    void resetForPlant(int plant, const QString& dirName);
    // Appends a definition as the next position (index and group are taken from it but
    // not bound). Returns the position, or 0 when all 249 positions are used.
    int addPosition(const ParameterDefinition& def);
    // Drops the last position again (a definition that turned out to be invalid).
    void removeLastPosition();
    // True when the group can take one more member (group 0..50 with fewer than 50).
    static bool validGroup(int group) { return group >= 0 && group <= kMaxGroup; }
    bool groupHasRoom(int group) const;
    // Binds the index to the position and appends it to its group. False (nothing
    // changed) when the index is outside 1..253 or already bound, or the group is full.
    bool bindIndex(int index, int position);
    void setAutoValue(int index, bool on);
    // False when the list is full (180) or the plant has no lists.
    bool appendOnline(int plant, int index);
    bool appendImport(int plant, int index);
    void setValueCount(int count) { valueCount_ = count; }
    void buildDisplayOrder();

    // Convenience for tools and tests: addPosition + bindIndex, then the display order
    // and value count are brought up to date. Returns the position or 0.
    int define(const ParameterDefinition& def);

private:
    static bool hasLists(int plant) { return plant >= 1 && plant <= kListPlants; }

    std::vector<ParameterDefinition> positions_;
    std::array<std::uint8_t, kTableSize + 1> indexToPosition_{};
    std::array<bool, kTableSize + 1> autoValue_{};
    std::array<std::vector<int>, kMaxGroup + 1> groups_;
    int highestGroup_ = 0;
    std::vector<int> displayOrder_;
    int valueCount_ = 0;
    std::array<std::vector<int>, kListPlants> online_;
    std::array<std::vector<int>, kListPlants> import_;
    QString plantDirName_;
    int plantNumber_ = 0;
};

}  // namespace karstell
