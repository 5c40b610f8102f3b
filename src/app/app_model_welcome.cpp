// The model's side of a settings page or window (see app_model.h).
#include "app/app_model.h"
