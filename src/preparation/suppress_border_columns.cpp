// Placeholder until the stage is built.
#include "preparation/suppress_border_columns.h"

namespace talvik {
void suppressBorderColumns(DetectionWorkspace&) {}

}  // namespace talvik
