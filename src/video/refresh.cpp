// Line writers: each colour index of the line becomes a host pixel value,
// stored once or repeated across by the factor in the writer's name.
#include "video/video.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace
{
// N bytes of v: one store in host order, or for N = 3 the low three bytes
// from the lowest up.
template <int N, typename T> void put(uint8_t *dst, T v)
{
	if constexpr (N == 3) {
		dst[0] = static_cast<uint8_t>(v);
		dst[1] = static_cast<uint8_t>(v >> 8);
		dst[2] = static_cast<uint8_t>(v >> 16);
	} else {
		static_assert(sizeof(T) == N);
		std::memcpy(dst, &v, N);
	}
}

// Eight pixels per step, unrolled.
template <int N, int M, typename T, std::size_t... J>
void write_eight(uint8_t *dst, const uint8_t *src, const T *pal, std::index_sequence<J...>)
{
	(
	        [&] {
		        T v = pal[src[J]];
		        for (int m = 0; m < M; m++)
			        put<N>(dst + (J * M + m) * N, v);
	        }(),
	        ...);
}

template <int N, int M, typename T>
void write_run(uint8_t *dst, const uint8_t *src, const T *pal, int count)
{
	int i = 0;
	for (; i + 8 <= count; i += 8)
		write_eight<N, M>(dst + i * M * N, src + i, pal, std::make_index_sequence<8>{});
	for (; i < count; i++) {
		T v = pal[src[i]];
		for (int m = 0; m < M; m++)
			put<N>(dst + (i * M + m) * N, v);
	}
}
} // namespace

void refresh_1(uint8_t *dst, const uint8_t *src, const uint8_t *pal, int count)
{
	write_run<1, 1>(dst, src, pal, count);
}

void refresh_2(uint8_t *dst, const uint8_t *src, const uint16_t *pal, int count)
{
	write_run<2, 1>(dst, src, pal, count);
}

void refresh_3(uint8_t *dst, const uint8_t *src, const uint32_t *pal, int count)
{
	write_run<3, 1>(dst, src, pal, count);
}

void refresh_4(uint8_t *dst, const uint8_t *src, const uint32_t *pal, int count)
{
	write_run<4, 1>(dst, src, pal, count);
}

void refresh_2_3x(uint8_t *dst, const uint8_t *src, const uint16_t *pal, int count)
{
	write_run<2, 3>(dst, src, pal, count);
}

void refresh_3_2x(uint8_t *dst, const uint8_t *src, const uint32_t *pal, int count)
{
	write_run<3, 2>(dst, src, pal, count);
}

void refresh_3_3x(uint8_t *dst, const uint8_t *src, const uint32_t *pal, int count)
{
	write_run<3, 3>(dst, src, pal, count);
}

void refresh_3_4x(uint8_t *dst, const uint8_t *src, const uint32_t *pal, int count)
{
	write_run<3, 4>(dst, src, pal, count);
}

void refresh_4_2x(uint8_t *dst, const uint8_t *src, const uint32_t *pal, int count)
{
	write_run<4, 2>(dst, src, pal, count);
}

void refresh_4_3x(uint8_t *dst, const uint8_t *src, const uint32_t *pal, int count)
{
	write_run<4, 3>(dst, src, pal, count);
}

void refresh_4_4x(uint8_t *dst, const uint8_t *src, const uint32_t *pal, int count)
{
	write_run<4, 4>(dst, src, pal, count);
}
