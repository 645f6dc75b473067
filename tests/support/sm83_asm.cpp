#include "support/sm83_asm.h"

#include <array>
#include <cctype>
#include <stdexcept>

namespace
{

constexpr std::array<std::string_view, 8> r8_names = {"b", "c", "d", "e", "h", "l", "(hl)", "a"};
constexpr std::array<std::string_view, 4> r16_names = {"bc", "de", "hl", "sp"};
constexpr std::array<std::string_view, 4> stack_names = {"bc", "de", "hl", "af"};
constexpr std::array<std::string_view, 4> cond_names = {"nz", "z", "nc", "c"};
constexpr std::array<std::string_view, 8> alu_names = {"add", "adc", "sub", "sbc",
                                                       "and", "xor", "or",  "cp"};
constexpr std::array<std::string_view, 8> shift_names = {"rlc", "rrc", "rl",   "rr",
                                                         "sla", "sra", "swap", "srl"};

struct plain_op {
	std::string_view name;
	int code;
};
constexpr std::array<plain_op, 14> plain_ops = {{{"nop", 0x00},
                                                 {"rlca", 0x07},
                                                 {"rrca", 0x0F},
                                                 {"rla", 0x17},
                                                 {"rra", 0x1F},
                                                 {"daa", 0x27},
                                                 {"cpl", 0x2F},
                                                 {"scf", 0x37},
                                                 {"ccf", 0x3F},
                                                 {"halt", 0x76},
                                                 {"reti", 0xD9},
                                                 {"di", 0xF3},
                                                 {"ei", 0xFB},
                                                 {"ret", 0xC9}}};

template <std::size_t N>
int find_name(const std::array<std::string_view, N> &names, std::string_view s)
{
	for (std::size_t i = 0; i < N; i++)
		if (names[i] == s)
			return static_cast<int>(i);
	return -1;
}

std::string trim(std::string_view s)
{
	std::size_t b = 0, e = s.size();
	while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
		b++;
	while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
		e--;
	return std::string(s.substr(b, e - b));
}

// Lower case without blanks; operands are compared in this form.
std::string squeeze(std::string_view s)
{
	std::string out;
	for (char ch : s)
		if (!std::isspace(static_cast<unsigned char>(ch)))
			out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
	return out;
}

bool is_ident_start(char ch)
{
	return std::isalpha(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.';
}

bool is_ident_char(char ch)
{
	return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.';
}

// "(x)" -> "x", otherwise empty.
std::string inner(const std::string &op)
{
	if (op.size() >= 3 && op.front() == '(' && op.back() == ')')
		return op.substr(1, op.size() - 2);
	return {};
}

struct assembler {
	int origin;
	int pass = 0;
	int pc = 0;
	int line = 0;
	std::map<std::string, int> labels;
	std::vector<uint8_t> out;
	std::vector<bool> used;

	[[noreturn]] void fail(const std::string &msg) const
	{
		throw std::runtime_error("sm83 line " + std::to_string(line) + ": " + msg);
	}

	int number(std::string_view s) const
	{
		int base = 10;
		if (s.starts_with("0x")) {
			base = 16;
			s.remove_prefix(2);
		} else if (s.starts_with("$")) {
			base = 16;
			s.remove_prefix(1);
		} else if (s.starts_with("0b")) {
			base = 2;
			s.remove_prefix(2);
		} else if (s.starts_with("%")) {
			base = 2;
			s.remove_prefix(1);
		} else if (s.ends_with("h")) {
			base = 16;
			s.remove_suffix(1);
		}
		if (s.empty())
			fail("bad number");
		long v = 0;
		for (char ch : s) {
			int d = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0'
			        : (ch >= 'a' && ch <= 'f')                   ? ch - 'a' + 10
			                                                     : 99;
			if (d >= base)
				fail("bad number '" + std::string(s) + "'");
			v = v * base + d;
			if (v > 0xFFFFFF)
				fail("number too large");
		}
		return static_cast<int>(v);
	}

	int term(std::string_view s) const
	{
		if (s.empty())
			fail("missing value");
		if (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '$' || s[0] == '%')
			return number(s);
		for (char ch : s)
			if (!is_ident_char(ch))
				fail("bad value '" + std::string(s) + "'");
		auto it = labels.find(std::string(s));
		if (it != labels.end())
			return it->second;
		if (pass == 1)
			fail("undefined label '" + std::string(s) + "'");
		return 0;
	}

	// Terms joined by + and -, with an optional leading sign.
	int eval(std::string_view s) const
	{
		int total = 0;
		int sign = 1;
		std::size_t i = 0;
		if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
			sign = s[i] == '-' ? -1 : 1;
			i++;
		}
		for (;;) {
			std::size_t j = i;
			// '%' only starts a binary number; it never ends a term.
			if (j < s.size() && (s[j] == '%' || s[j] == '$'))
				j++;
			while (j < s.size() && s[j] != '+' && s[j] != '-')
				j++;
			total += sign * term(s.substr(i, j - i));
			if (j == s.size())
				return total;
			sign = s[j] == '-' ? -1 : 1;
			i = j + 1;
		}
	}

	void emit(int byte)
	{
		if (pc < origin || pc > 0xFFFFFF)
			fail("address out of range");
		std::size_t at = static_cast<std::size_t>(pc - origin);
		if (pass == 1) {
			if (at >= out.size()) {
				out.resize(at + 1, 0);
				used.resize(at + 1, false);
			}
			if (used[at])
				fail("output overlaps earlier code");
			out[at] = static_cast<uint8_t>(byte);
			used[at] = true;
		}
		pc++;
	}

	void emit8(int v)
	{
		if (pass == 1 && (v < -128 || v > 255))
			fail("byte out of range: " + std::to_string(v));
		emit(v & 0xFF);
	}

	void emit_s8(int v)
	{
		if (pass == 1 && (v < -128 || v > 127))
			fail("offset out of range: " + std::to_string(v));
		emit(v & 0xFF);
	}

	void emit16(int v)
	{
		if (pass == 1 && (v < -32768 || v > 0xFFFF))
			fail("word out of range: " + std::to_string(v));
		emit(v & 0xFF);
		emit((v >> 8) & 0xFF);
	}

	void emit_jr(int opcode, const std::string &target)
	{
		int to = eval(target);
		emit(opcode);
		emit_s8(pass == 1 ? to - (pc + 1) : 0);
	}

	void expect(const std::vector<std::string> &ops, std::size_t n, const std::string &mn) const
	{
		if (ops.size() != n)
			fail(mn + " takes " + std::to_string(n) + " operand(s)");
	}

	// Offset of "sp+e" / "sp-e" / "sp"; false when op is not of that form.
	bool sp_offset(const std::string &op, int &e) const
	{
		if (op == "sp") {
			e = 0;
			return true;
		}
		if (op.size() > 3 && op.starts_with("sp") && (op[2] == '+' || op[2] == '-')) {
			e = eval(op.substr(2));
			return true;
		}
		return false;
	}

	// High-page address of an ldh operand: "(n)" or "($ff00+n)".
	int high_page(const std::string &op) const
	{
		std::string in = inner(op);
		if (in.empty())
			fail("ldh needs a memory operand");
		int v = eval(in);
		if (v >= 0xFF00 && v <= 0xFFFF)
			return v - 0xFF00;
		if (v >= 0 && v <= 0xFF)
			return v;
		if (pass == 0)
			return 0;
		fail("ldh address out of range");
	}

	static bool is_c_port(const std::string &op)
	{
		return op == "(c)" || op == "($ff00+c)" || op == "(0xff00+c)" || op == "(ff00h+c)";
	}

	static int hl_step(const std::string &op)
	{
		if (op == "(hl+)" || op == "(hli)")
			return 0x22;
		if (op == "(hl-)" || op == "(hld)")
			return 0x32;
		return -1;
	}

	void ld(const std::vector<std::string> &ops)
	{
		expect(ops, 2, "ld");
		const std::string &d = ops[0], &s = ops[1];
		int rd = find_name(r8_names, d), rs = find_name(r8_names, s);
		if (rd >= 0 && rs >= 0) {
			if (rd == 6 && rs == 6)
				fail("ld (hl),(hl) is halt");
			emit(0x40 | rd << 3 | rs);
			return;
		}
		if (d == "a") {
			if (s == "(bc)")
				return emit(0x0A);
			if (s == "(de)")
				return emit(0x1A);
			if (hl_step(s) >= 0)
				return emit(hl_step(s) | 0x08);
			if (is_c_port(s))
				return emit(0xF2);
		}
		if (s == "a") {
			if (d == "(bc)")
				return emit(0x02);
			if (d == "(de)")
				return emit(0x12);
			if (hl_step(d) >= 0)
				return emit(hl_step(d));
			if (is_c_port(d))
				return emit(0xE2);
			if (!inner(d).empty()) {
				emit(0xEA);
				return emit16(eval(inner(d)));
			}
		}
		if (d == "a" && !inner(s).empty()) {
			emit(0xFA);
			return emit16(eval(inner(s)));
		}
		if (rd >= 0) {
			emit(0x06 | rd << 3);
			return emit8(eval(s));
		}
		if (d == "sp" && s == "hl")
			return emit(0xF9);
		int e = 0;
		if (d == "hl" && sp_offset(s, e)) {
			emit(0xF8);
			return emit_s8(e);
		}
		int p = find_name(r16_names, d);
		if (p >= 0) {
			emit(0x01 | p << 4);
			return emit16(eval(s));
		}
		if (s == "sp" && !inner(d).empty()) {
			emit(0x08);
			return emit16(eval(inner(d)));
		}
		fail("bad ld operands");
	}

	void ldh(const std::vector<std::string> &ops)
	{
		expect(ops, 2, "ldh");
		if (ops[1] == "a" && is_c_port(ops[0]))
			return emit(0xE2);
		if (ops[0] == "a" && is_c_port(ops[1]))
			return emit(0xF2);
		if (ops[1] == "a") {
			emit(0xE0);
			return emit(high_page(ops[0]));
		}
		if (ops[0] == "a") {
			emit(0xF0);
			return emit(high_page(ops[1]));
		}
		fail("bad ldh operands");
	}

	void alu(int op, std::vector<std::string> ops, const std::string &mn)
	{
		if (op == 0 && ops.size() == 2 && ops[0] == "hl") {
			int p = find_name(r16_names, ops[1]);
			if (p < 0)
				fail("bad add hl operand");
			return emit(0x09 | p << 4);
		}
		if (op == 0 && ops.size() == 2 && ops[0] == "sp") {
			emit(0xE8);
			return emit_s8(eval(ops[1]));
		}
		if (ops.size() == 2 && ops[0] == "a")
			ops.erase(ops.begin());
		expect(ops, 1, mn);
		int r = find_name(r8_names, ops[0]);
		if (r >= 0)
			return emit(0x80 | op << 3 | r);
		emit(0xC6 | op << 3);
		emit8(eval(ops[0]));
	}

	void inc_dec(int dec, const std::vector<std::string> &ops, const std::string &mn)
	{
		expect(ops, 1, mn);
		int r = find_name(r8_names, ops[0]);
		if (r >= 0)
			return emit(0x04 | dec | r << 3);
		int p = find_name(r16_names, ops[0]);
		if (p < 0)
			fail("bad " + mn + " operand");
		emit((dec ? 0x0B : 0x03) | p << 4);
	}

	void branch(const std::string &mn, const std::vector<std::string> &ops)
	{
		int cc = ops.size() == 2 ? find_name(cond_names, ops[0]) : -1;
		if (ops.size() == 2 && cc < 0)
			fail("bad condition '" + ops[0] + "'");
		if (ops.empty() || ops.size() > 2)
			fail(mn + " needs a target");
		const std::string &target = ops.back();
		if (mn == "jr")
			return emit_jr(cc < 0 ? 0x18 : 0x20 | cc << 3, target);
		if (mn == "jp" && cc < 0 && (target == "hl" || target == "(hl)"))
			return emit(0xE9);
		if (mn == "jp")
			emit(cc < 0 ? 0xC3 : 0xC2 | cc << 3);
		else
			emit(cc < 0 ? 0xCD : 0xC4 | cc << 3);
		emit16(eval(target));
	}

	void cb_group(int base, bool numbered, std::vector<std::string> ops, const std::string &mn)
	{
		int bit = 0;
		if (numbered) {
			expect(ops, 2, mn);
			bit = eval(ops[0]);
			if (bit < 0 || bit > 7)
				fail("bit number out of range");
			ops.erase(ops.begin());
		}
		expect(ops, 1, mn);
		int r = find_name(r8_names, ops[0]);
		if (r < 0)
			fail("bad " + mn + " operand");
		emit(0xCB);
		emit(base | bit << 3 | r);
	}

	void data(const std::string &mn, const std::vector<std::string> &raw)
	{
		for (const std::string &item : raw) {
			if (mn == "db" && item.size() >= 2 && item.front() == '"' &&
			    item.back() == '"') {
				for (std::size_t i = 1; i + 1 < item.size(); i++)
					emit(static_cast<uint8_t>(item[i]));
				continue;
			}
			int v = eval(squeeze(item));
			if (mn == "db")
				emit8(v);
			else
				emit16(v);
		}
	}

	void instruction(const std::string &mn, const std::vector<std::string> &raw)
	{
		std::vector<std::string> ops;
		for (const std::string &r : raw)
			ops.push_back(squeeze(r));
		for (const plain_op &p : plain_ops)
			if (mn == p.name && ops.empty())
				return emit(p.code);
		if (mn == "db" || mn == "dw")
			return data(mn, raw);
		if (mn == "ds") {
			if (ops.empty() || ops.size() > 2)
				fail("ds takes a count and an optional fill");
			int n = eval(ops[0]);
			int fill = ops.size() == 2 ? eval(ops[1]) : 0;
			if (n < 0 || n > 0x100000)
				fail("bad ds count");
			for (int i = 0; i < n; i++)
				emit8(fill);
			return;
		}
		if (mn == "org") {
			expect(ops, 1, mn);
			pc = eval(ops[0]);
			if (pc < origin)
				fail("org below the origin");
			return;
		}
		if (mn == "ld")
			return ld(ops);
		if (mn == "ldh")
			return ldh(ops);
		if (mn == "ldi" || mn == "ldd") {
			expect(ops, 2, mn);
			std::string hl = mn == "ldi" ? "(hl+)" : "(hl-)";
			if (ops[0] == "(hl)")
				return ld({hl, ops[1]});
			if (ops[1] == "(hl)")
				return ld({ops[0], hl});
			fail("bad " + mn + " operands");
		}
		if (mn == "ldhl") {
			expect(ops, 2, mn);
			if (ops[0] != "sp")
				fail("bad ldhl operands");
			emit(0xF8);
			return emit_s8(eval(ops[1]));
		}
		if (int op = find_name(alu_names, mn); op >= 0)
			return alu(op, ops, mn);
		if (mn == "inc" || mn == "dec")
			return inc_dec(mn == "dec", ops, mn);
		if (mn == "jr" || mn == "jp" || mn == "call")
			return branch(mn, ops);
		if (mn == "ret") {
			expect(ops, 1, mn);
			int cc = find_name(cond_names, ops[0]);
			if (cc < 0)
				fail("bad condition '" + ops[0] + "'");
			return emit(0xC0 | cc << 3);
		}
		if (mn == "push" || mn == "pop") {
			expect(ops, 1, mn);
			int p = find_name(stack_names, ops[0]);
			if (p < 0)
				fail("bad " + mn + " operand");
			return emit((mn == "push" ? 0xC5 : 0xC1) | p << 4);
		}
		if (mn == "rst") {
			expect(ops, 1, mn);
			int n = eval(ops[0]);
			if (pass == 1 && (n < 0 || n > 0x38 || n % 8 != 0))
				fail("bad rst target");
			return emit(0xC7 | (n & 0x38));
		}
		if (mn == "stop") {
			if (ops.size() > 1)
				fail("stop takes at most one operand");
			emit(0x10);
			return emit8(ops.empty() ? 0 : eval(ops[0]));
		}
		if (int op = find_name(shift_names, mn); op >= 0)
			return cb_group(op << 3, false, ops, mn);
		if (mn == "bit")
			return cb_group(0x40, true, ops, mn);
		if (mn == "res")
			return cb_group(0x80, true, ops, mn);
		if (mn == "set")
			return cb_group(0xC0, true, ops, mn);
		fail("unknown instruction '" + mn + "'");
	}

	// Splits operands at commas outside quotes.
	static std::vector<std::string> operands(std::string_view rest)
	{
		std::vector<std::string> ops;
		if (trim(rest).empty())
			return ops;
		std::string cur;
		bool quoted = false;
		for (char ch : rest) {
			if (ch == '"')
				quoted = !quoted;
			if (ch == ',' && !quoted) {
				ops.push_back(trim(cur));
				cur.clear();
			} else {
				cur += ch;
			}
		}
		ops.push_back(trim(cur));
		return ops;
	}

	void statement(std::string_view text)
	{
		std::string s = trim(text);
		std::size_t i = 0;
		while (i < s.size() && is_ident_char(s[i]))
			i++;
		if (i > 0 && is_ident_start(s[0]) && i < s.size() && s[i] == ':') {
			std::string name = squeeze(s.substr(0, i));
			if (pass == 0) {
				if (!labels.emplace(name, pc).second)
					fail("label '" + name + "' defined twice");
			} else if (labels[name] != pc) {
				fail("label '" + name + "' moved between passes");
			}
			s = trim(std::string_view(s).substr(i + 1));
			i = 0;
			while (i < s.size() && is_ident_char(s[i]))
				i++;
		}
		if (s.empty())
			return;
		instruction(squeeze(s.substr(0, i)), operands(std::string_view(s).substr(i)));
	}

	void run(std::string_view text)
	{
		pc = origin;
		line = 1;
		std::string cur;
		bool quoted = false;
		for (std::size_t i = 0; i <= text.size(); i++) {
			char ch = i < text.size() ? text[i] : '\n';
			if (ch == '"')
				quoted = !quoted;
			if (!quoted && ch == '/' && i + 1 < text.size() && text[i + 1] == '/') {
				while (i + 1 < text.size() && text[i + 1] != '\n')
					i++;
				continue;
			}
			if (ch == '\n' || (ch == ';' && !quoted)) {
				statement(cur);
				cur.clear();
				quoted = false;
				if (ch == '\n')
					line++;
				continue;
			}
			cur += ch;
		}
	}
};

} // namespace

int sm83_code::label(const std::string &name) const
{
	auto it = labels.find(name);
	if (it == labels.end())
		throw std::runtime_error("sm83: no label '" + name + "'");
	return it->second;
}

sm83_code sm83_assemble(std::string_view text, int origin)
{
	assembler a;
	a.origin = origin;
	a.run(text);
	a.pass = 1;
	a.run(text);
	return {origin, std::move(a.out), std::move(a.used), std::move(a.labels)};
}

std::vector<uint8_t> sm83_bytes(std::string_view text, int origin)
{
	return sm83_assemble(text, origin).bytes;
}
