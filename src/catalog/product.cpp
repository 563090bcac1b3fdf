#include "catalog/product.hpp"
