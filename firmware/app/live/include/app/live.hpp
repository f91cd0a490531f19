#pragma once
// The callbacks of the level meters and the paging: fills their slots of
// prop_callbacks (PAGING_ZONE_SETTINGS, SUBSCRIPTION_SETTINGS, VU_VALUE).
// The start-up calls it after prop_installCallbacks.
void prop_installLiveCallbacks();
