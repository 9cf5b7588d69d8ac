// What every bulletin and --scores show, read from the store in one transaction, so that the
// hall of fame, the latest campaigns and the totals agree with each other.
#include "records/Bulletins.h"
#include "records/LocalClock.h"

namespace marchfield {

bool ReadBulletinPage(Store& store, int top, std::int64_t now, BulletinPage& page,
                      std::int64_t* generation) {
    std::optional<std::vector<FameEntry>> entries;
    std::optional<std::vector<RecentCampaign>> recent;
    std::optional<FameTotals> totals;
    const auto read = [&] {
        entries = store.HallOfFame(top, generation);
        if (entries) recent = store.RecentCampaigns(kRecentCampaigns);
        if (recent) totals = store.Totals();
        return totals.has_value();
    };
    if (!store.InOneRead(read)) return false;
    page.top = top;
    page.entries = std::move(*entries);
    page.recent = std::move(*recent);
    page.totals = *totals;
    page.asOf = LocalMinute(now);
    return true;
}

}  // namespace marchfield
