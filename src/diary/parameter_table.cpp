/*
 * Holds one plant's definitions in load order in positions_ and keeps several views in step with
 * them. indexToPosition_ maps a value index to its 1-based position (0 = unbound), and groups_
 * lists the bound indexes per group. displayOrder_ joins groups 1..highest, and the online and
 * import lists are kept per plant 1..15. Loading runs resetForPlant, then addPosition and
 * bindIndex for each definition (removeLastPosition undoes a failed bind), then buildDisplayOrder;
 * define bundles these for one definition. Readers get a shared empty definition or list for
 * arguments out of range.
 */
#include "diary/parameter_table.h"

namespace karstell {
namespace {

// Being a function-local static, this list can back the references that readers return for invalid
// arguments for the life of the program.
const std::vector<int>& emptyList() {
    static const std::vector<int> empty;
    return empty;
}

}  // namespace

void ParameterDefinition::setFormula(const QString& stored) {
    formula_ = stored;
    // Both copies are written only here, so the UTF-8 text always matches formula_.
    formulaUtf8_ = stored.toStdString();
}

// "$Fa+b$" gives f=0 and close=5, so mid(2, 3) yields "a+b". Only the first "$F" counts; with no
// closing '$' the result is empty.
QString ParameterDefinition::expression() const {
    const qsizetype f = formula_.indexOf(QLatin1String("$F"));
    if (f < 0) return {};
    const qsizetype close = formula_.indexOf('$', f + 2);
    if (close < 0) return {};
    return formula_.mid(f + 2, close - f - 2);
}

// addPosition stops at 249, so push_back never reallocates, and references from position() or
// definition() keep pointing at their element while more are added.
ParameterTable::ParameterTable() { positions_.reserve(kMaxPositions); }

int ParameterTable::IndexToPosition(int index) const {
    // The array has 254 slots, so the index is used directly, with slot 0 unused.
    if (index < 1 || index > kTableSize) return 0;
    return indexToPosition_[static_cast<std::size_t>(index)];
}

const ParameterDefinition& ParameterTable::position(int pos) const {
    static const ParameterDefinition empty;
    if (pos < 1 || pos > positionCount()) return empty;
    return positions_[static_cast<std::size_t>(pos - 1)];
}

const ParameterDefinition* ParameterTable::definition(int index) const {
    const int pos = IndexToPosition(index);
    // Positions are 1-based, while the vector is 0-based.
    return pos == 0 ? nullptr : &positions_[static_cast<std::size_t>(pos - 1)];
}

bool ParameterTable::autoValue(int index) const {
    if (index < 1 || index > kTableSize) return false;
    return autoValue_[static_cast<std::size_t>(index)];
}

const std::vector<int>& ParameterTable::groupMembers(int group) const {
    if (!validGroup(group)) return emptyList();
    return groups_[static_cast<std::size_t>(group)];
}

const std::vector<int>& ParameterTable::onlineList(int plant) const {
    return hasLists(plant) ? online_[static_cast<std::size_t>(plant - 1)] : emptyList();
}

const std::vector<int>& ParameterTable::importList(int plant) const {
    return hasLists(plant) ? import_[static_cast<std::size_t>(plant - 1)] : emptyList();
}

void ParameterTable::resetForPlant(int plant, const QString& dirName) {
    positions_.clear();
    // Filling with 0 unbinds every index; the lists of other plants are left alone.
    indexToPosition_.fill(0);
    autoValue_.fill(false);
    for (auto& g : groups_) g.clear();
    highestGroup_ = 0;
    displayOrder_.clear();
    valueCount_ = 0;
    if (hasLists(plant)) {
        online_[static_cast<std::size_t>(plant - 1)].clear();
        import_[static_cast<std::size_t>(plant - 1)].clear();
    }
    plantDirName_ = dirName;
    plantNumber_ = plant;
}

int ParameterTable::addPosition(const ParameterDefinition& def) {
    // The byte-sized indexToPosition_ can hold positions up to 249.
    if (positionCount() >= kMaxPositions) return 0;
    positions_.push_back(def);
    return positionCount();
}

void ParameterTable::removeLastPosition() {
    if (!positions_.empty()) positions_.pop_back();
}

bool ParameterTable::groupHasRoom(int group) const {
    return validGroup(group) &&
           groups_[static_cast<std::size_t>(group)].size() < static_cast<std::size_t>(kMaxGroupMembers);
}

bool ParameterTable::bindIndex(int index, int pos) {
    if (index < 1 || index > kTableSize || pos < 1 || pos > positionCount()) return false;
    // With a duplicate index, the first binding stays.
    if (indexToPosition_[static_cast<std::size_t>(index)] != 0) return false;
    const int group = positions_[static_cast<std::size_t>(pos - 1)].group;
    // The group comes from the stored definition; a group outside 0..50 or one with 50 members
    // refuses the bind.
    if (!groupHasRoom(group)) return false;
    // pos is at most 249, so it fits the byte.
    indexToPosition_[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(pos);
    groups_[static_cast<std::size_t>(group)].push_back(index);
    // highestGroup_ only grows until resetForPlant, and members of group 0 leave it unchanged.
    if (group > highestGroup_) highestGroup_ = group;
    return true;
}

void ParameterTable::setAutoValue(int index, bool on) {
    if (index >= 1 && index <= kTableSize) autoValue_[static_cast<std::size_t>(index)] = on;
}

bool ParameterTable::appendOnline(int plant, int index) {
    if (!hasLists(plant)) return false;
    auto& list = online_[static_cast<std::size_t>(plant - 1)];
    // The 181st entry is refused.
    if (list.size() >= static_cast<std::size_t>(kMaxListEntries)) return false;
    list.push_back(index);
    return true;
}

bool ParameterTable::appendImport(int plant, int index) {
    if (!hasLists(plant)) return false;
    auto& list = import_[static_cast<std::size_t>(plant - 1)];
    if (list.size() >= static_cast<std::size_t>(kMaxListEntries)) return false;
    list.push_back(index);
    return true;
}

void ParameterTable::buildDisplayOrder() {
    displayOrder_.clear();
    // Group 0 is skipped. With group 1 = {5, 7} and group 3 = {2}, the order is 5, 7, 2.
    for (int g = 1; g <= highestGroup_; ++g) {
        const auto& members = groups_[static_cast<std::size_t>(g)];
        displayOrder_.insert(displayOrder_.end(), members.begin(), members.end());
    }
}

int ParameterTable::define(const ParameterDefinition& def) {
    // An index outside 1..253 also maps to 0 and gets past this check; bindIndex then refuses it
    // and the position is removed again.
    if (IndexToPosition(def.index) != 0 || !groupHasRoom(def.group)) return 0;
    const int pos = addPosition(def);
    if (pos == 0) return 0;
    if (!bindIndex(def.index, pos)) {
        removeLastPosition();
        return 0;
    }
    int inGroups = 0;
    // This recount leaves out group 0, so it equals the display order's length: 3 entries in group
    // 0 and 4 in group 2 give 4.
    for (int g = 1; g <= kMaxGroup; ++g) inGroups += static_cast<int>(groups_[static_cast<std::size_t>(g)].size());
    valueCount_ = inGroups;
    buildDisplayOrder();
    return pos;
}

}  // namespace karstell
