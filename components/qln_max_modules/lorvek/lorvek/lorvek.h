// The whole container library in one include: containers, views, index types, complex
// values, expressions, basic operations and the algorithms built on them.
#pragma once

#include "lorvek/lorvek_allocator.h"
#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_error.h"
#include "lorvek/lorvek_expression.h"
#include "lorvek/lorvek_fixed_vector.h"
#include "lorvek/lorvek_indices.h"
#include "lorvek/lorvek_matrix.h"
#include "lorvek/lorvek_storage.h"
#include "lorvek/lorvek_tags.h"
#include "lorvek/lorvek_vector_views.h"
#include "lorvek/lorvek_basic_ops.h"
#include "lorvek/lorvek_filter.h"
#include "lorvek/lorvek_interp.h"
#include "lorvek/lorvek_lapack.h"
#include "lorvek/lorvek_linalg.h"
#include "lorvek/lorvek_multi_array.h"
#include "lorvek/lorvek_polyval.h"
#include "lorvek/lorvek_random.h"
#include "lorvek/lorvek_sort.h"
