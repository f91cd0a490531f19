// Fills the level meters' and the paging's slots of prop_callbacks.
#include "app/live.hpp"

#include "app/meters.hpp"
#include "app/paging.hpp"
#include "properties/set/Callbacks.hpp"

void prop_installLiveCallbacks() {
    prop_callbacks_t &c = prop_callbacks;
    c.prop_setPagingZoneSettings = prop_setPagingZoneSettings;
    c.prop_setSubscriptionSettings = prop_setSubscriptionSettings;
    c.prop_setVuValue = prop_setVuValue;
}
