// A folder that no layer names: the include check must refuse it.
#pragma once
