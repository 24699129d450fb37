// The writer and the reader of the game's messages, both driven by the forms of messages.h.
#include "game/net/messages.h"

#include <array>
#include <cctype>
#include <iterator>
#include <utility>

#include "game/net/binding.h"
#include "game/text.h"

namespace game::msg {

namespace {

// The field lists of a form. The lists are constants, so the writer and the reader walk them at
// compile time: each field's kind, range, rule and member are known where it is handled.
template <class M>
inline constexpr std::span<const Field<M>> kNoFields{};

template <class F>
constexpr const auto& FieldsOf() {
  if constexpr (requires { F::fields; })
    return F::fields;
  else
    return kNoFields<typename F::Msg>;
}
template <class F>
constexpr const auto& TailOf() {
  if constexpr (requires { F::tail; })
    return F::tail;
  else
    return kNoFields<typename F::Msg>;
}
template <class F>
constexpr bool kHasEntries = requires {
  F::entries;
};

// Calls fn with each index of Fields in order while it answers true; answers whether it always did.
template <const auto& Fields, class Fn>
bool EachField(Fn&& fn) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (fn(std::integral_constant<std::size_t, I>{}) && ...);
  }
  (std::make_index_sequence<std::size(Fields)>{});
}

// ---- Writing ----

template <const auto& Fields, class M>
void WriteFields(const M& m, std::size_t entries) {
  EachField<Fields>([&](auto i) {
    constexpr const auto& f = Fields[decltype(i)::value];
    if constexpr (f.kind == Kind::kText) {
      ZrvSendString(m.*(f.text));
    } else {
      int32_t v = 0;
      if constexpr (f.rule == Rule::kCount) {
        v = static_cast<int32_t>(entries);
      } else if constexpr (f.optional != nullptr) {
        if (!(m.*(f.optional))) return true;
        v = *(m.*(f.optional));
      } else {
        v = m.*(f.number);
      }
      if constexpr (f.kind == Kind::kByte)
        ZrvSendByte(v & 0xFF);
      else
        ZrvSendInteger(v);
    }
    return true;
  });
}

// ---- Reading ----

// A number as a form may hold it.
bool NumberFits(Range range, Rule rule, int32_t v, const Sender& from) {
  if (v < range.lo || v > range.hi) return false;
  if (rule == Rule::kSlotOrNobody) return v < kMaxPlayers || v == kNoFollowedSlot;
  if (rule == Rule::kOwnSlot && !from.host) return v == from.slot;
  return true;
}

// A text as a form may hold it (its length is checked before it is fetched).
bool TextFits(Rule rule, const Text& t, const Sender& from) {
  if (from.host) return true;
  if (rule == Rule::kSlotPrefix) {
    const bool digits = t.size() >= 2 && std::isdigit(static_cast<unsigned char>(t[0])) &&
                        std::isdigit(static_cast<unsigned char>(t[1]));
    return digits && ParseDecimal(t.substr(0, 2)) == from.slot;
  }
  if (rule == Rule::kSlotSuffix) return t.size() >= 9 && ParseDecimal(t.substr(8)) == from.slot;
  return true;
}

// One list of fields read into m. First every field's kind, every number and every text's size
// (Numbers); then, once the whole message fits, the texts themselves (Texts).
template <const auto& Fields, class M>
struct FieldsReader {
  std::array<int32_t, std::size(Fields)> textAt{};

  // Reads from field `at` on, of the message's `own` fields; answers the next field, or -1 when a
  // field does not fit or is missing (a missing optional field is left empty).
  int32_t Numbers(int32_t at, int32_t own, const Sender& from, M& m, int32_t& count) {
    const bool fits = EachField<Fields>([&](auto i) {
      constexpr const auto& f = Fields[decltype(i)::value];
      if (at >= own) return f.optional != nullptr;
      // The type code tells the kind, and an array from the item it holds.
      if (LibraryEntryPoints.ZRV_FieldType(at) != static_cast<int32_t>(f.kind)) return false;
      if constexpr (f.kind == Kind::kText) {
        const int32_t size = LibraryEntryPoints.ZRV_FieldSize(at);
        if (size < f.range.lo || size > f.range.hi) return false;
        textAt[decltype(i)::value] = at;
      } else {
        const int32_t v = f.kind == Kind::kByte ? (LibraryEntryPoints.ZRV_GetByte(at) & 0xFF)
                                                : LibraryEntryPoints.ZRV_GetInteger(at);
        if (!NumberFits(f.range, f.rule, v, from)) return false;
        if constexpr (f.rule == Rule::kCount)
          count = v;
        else if constexpr (f.optional != nullptr)
          m.*(f.optional) = v;
        else
          m.*(f.number) = v;
      }
      ++at;
      return true;
    });
    return fits ? at : -1;
  }

  bool Texts(const Sender& from, M& m) const {
    return EachField<Fields>([&](auto i) {
      constexpr const auto& f = Fields[decltype(i)::value];
      if constexpr (f.kind == Kind::kText) {
        Text t = ZrvGetString(textAt[decltype(i)::value]);
        if (static_cast<int32_t>(t.size()) > f.range.hi || !TextFits(f.rule, t, from)) return false;
        m.*(f.text) = std::move(t);
      }
      return true;
    });
  }
};

// The number of the head message's own fields, the type included.
int32_t OwnFields() { return LibraryEntryPoints.ZRV_MessageFields() - kLibraryFieldCount; }

}  // namespace

template <class F>
void Send(const typename F::Msg& m, To to) {
  std::size_t entries = 0;
  if constexpr (kHasEntries<F>) entries = (m.*(F::entries)).size();
  ZrvSendByte(F::info.type);
  WriteFields<FieldsOf<F>()>(m, entries);
  if constexpr (kHasEntries<F>) {
    for (const auto& e : m.*(F::entries)) WriteFields<F::entry>(e, 0);
  }
  WriteFields<TailOf<F>()>(m, entries);
  if (F::info.route == Route::kFrequent)
    SendFrequent();
  else if (to.netId)
    SendReliableTo(*to.netId);
  else
    SendReliable(to.slot);
}

template <class F>
std::optional<typename F::Msg> Read(Sender from) {
  using M = typename F::Msg;
  if (!(F::info.by & (from.host ? kByHost : kByClient))) return std::nullopt;
  const int32_t own = OwnFields();
  if (own < 1 || LibraryEntryPoints.ZRV_FieldType(0) != static_cast<int32_t>(Kind::kByte) ||
      (LibraryEntryPoints.ZRV_GetByte(0) & 0xFF) != F::info.type)
    return std::nullopt;
  M m{};
  int32_t count = 0;
  FieldsReader<FieldsOf<F>(), M> fields;
  FieldsReader<TailOf<F>(), M> tail;
  int32_t at = fields.Numbers(1, own, from, m, count);
  if (at < 0) return std::nullopt;
  if constexpr (kHasEntries<F>) {
    using E = typename F::Entry;
    auto& list = m.*(F::entries);
    // Each entry needs its fields: a count larger than the message can hold is refused before any
    // entry is made.
    if (count * static_cast<int32_t>(F::entry.size()) > own - at) return std::nullopt;
    list.resize(static_cast<std::size_t>(count));
    for (E& e : list) {
      FieldsReader<F::entry, E> entry;
      int32_t none = 0;
      at = entry.Numbers(at, own, from, e, none);
      if (at < 0) return std::nullopt;
    }
  }
  at = tail.Numbers(at, own, from, m, count);
  // Nothing may follow the form's last field.
  if (at != own) return std::nullopt;
  if (!fields.Texts(from, m) || !tail.Texts(from, m)) return std::nullopt;
  return m;
}

#define GAME_MESSAGE_INSTANCES(F)                          \
  template std::optional<typename F::Msg> Read<F>(Sender); \
  template void Send<F>(const typename F::Msg&, To);
GAME_MESSAGE_FORMS(GAME_MESSAGE_INSTANCES)
#undef GAME_MESSAGE_INSTANCES

namespace {
#define GAME_MESSAGE_INFO(F) F::info,
constexpr FormInfo kForms[] = {GAME_MESSAGE_FORMS(GAME_MESSAGE_INFO)};
#undef GAME_MESSAGE_INFO
}  // namespace

std::span<const FormInfo> Forms() { return kForms; }

const FormInfo* FormOf(int type, bool byHost) {
  for (const FormInfo& f : kForms)
    if (f.type == type && (f.by & (byHost ? kByHost : kByClient))) return &f;
  return nullptr;
}

}  // namespace game::msg

namespace game {

bool Incoming::Waiting() { return LibraryEntryPoints.ZRV_CheckMessages() != 0; }
void Incoming::Clear() { LibraryEntryPoints.ZRV_ClearMessage(); }
int32_t Incoming::Id() const { return LibraryEntryPoints.ZRV_GetMessageID(); }
// The library answers a byte field sign-extended; the game's bytes are 0-255.
int Incoming::Type() const {
  if (LibraryEntryPoints.ZRV_FieldType(0) != static_cast<int32_t>(msg::Kind::kByte)) return 0;
  return LibraryEntryPoints.ZRV_GetByte(0) & 0xFF;
}
int32_t Incoming::SenderId() const { return LibraryEntryPoints.ZRV_FieldGetInteger("SenderID"); }
int32_t Incoming::PlayerId() const { return LibraryEntryPoints.ZRV_FieldGetInteger("PlayerID"); }

}  // namespace game
