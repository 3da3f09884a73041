// Public header of the script class library.
#pragma once

#include "classes/class_builder.h"
#include "classes/events.h"
#include "classes/object_model.h"
#include "classes/registry.h"
