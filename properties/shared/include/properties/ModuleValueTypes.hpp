// Field layouts of the values that application modules keep outside the
// store (time, update status, paging, paging status), for every reader and
// writer of their records.
#pragma once

#include "properties/PropertyModel.hpp"

extern const prop::ValueType properties_timeType;
extern const prop::ValueType properties_updateStatusType;
extern const prop::ValueType properties_pagingType;
extern const prop::ValueType properties_pagingStatusType;
