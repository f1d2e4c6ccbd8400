/*
 * Turns filter text into an immutable tree of nodes and tests that tree against the record the
 * data set's fields currently read. Parser reads one token ahead (FToken, FKind) and builds the
 * tree by recursive descent: OR binds loosest, then AND, then NOT, parentheses and single
 * comparisons. Parse returns the tree as a shared const object, and Matches walks it through
 * Evaluate on each call, so one parsed expression serves every record. Syntax errors raise
 * EDatabaseError quoting the whole text.
 */
#include "platform/data/DataSet_p.h"

#include <memory>

// The filter language: comparisons of fields with literals or other fields, joined by AND, OR,
// NOT and parentheses:  NAME = 'Ivanov*' and (AGE >= 18 or AGE is null)

struct TFilterExpression::Node
{
    // Kind decides which members count: Compare uses Op, Left and Right; Not and IsNull use only
    // Left; Field uses Name; Text and Number use Value.
    enum TKind { Or, And, Not, Compare, IsNull, Field, Text, Number };
    TKind Kind = Or;
    QString Op;
    QString Name;
    Variant Value;
    std::shared_ptr<const Node> Left, Right;
};

namespace {

using NodePtr = std::shared_ptr<const TFilterExpression::Node>;
using Node = TFilterExpression::Node;

class Parser
{
public:
    explicit Parser(const QString &text)
        : FText(text)
    {
        // Loads the first token, so every parse method can start by inspecting FToken and FKind.
        Advance();
    }

    NodePtr ParseAll()
    {
        NodePtr node = ParseOr();
        // A token left over means trailing text; for example "A = 1 B" parses the comparison,
        // leaves B pending and fails here.
        if (!FToken.isEmpty())
            Fail();
        return node;
    }

private:
    [[noreturn]] void Fail() const
    {
        throw EDatabaseError(QStringLiteral("Invalid filter expression: %1").arg(FText));
    }

    bool IsKeyword(const char *word) const
    {
        // Only identifier tokens can be keywords, so a quoted 'and' stays a literal and a
        // bracketed [or] stays a field name.
        return FKind == 'i' && FToken.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    // Token kinds are 'i' for identifiers (letters, digits, '_' and '.'), 'f' for a bracketed
    // name, 's' for a quoted text, 'n' for a number and 'o' for an operator; an empty token with
    // kind 0 marks the end of the text.
    void Advance()
    {
        while (FPos < FText.size() && FText[FPos].isSpace())
            ++FPos;
        FToken.clear();
        FKind = 0;
        if (FPos >= FText.size())
            return;
        const QChar c = FText[FPos];
        if (c.isLetter() || c == QLatin1Char('_')) {
            const qsizetype start = FPos;
            while (FPos < FText.size()
                   && (FText[FPos].isLetterOrNumber() || FText[FPos] == QLatin1Char('_')
                       || FText[FPos] == QLatin1Char('.')))
                ++FPos;
            FToken = FText.mid(start, FPos - start);
            FKind = 'i';
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = FText.indexOf(QLatin1Char(']'), FPos);
            if (end < 0)
                Fail();
            // The text between the brackets is taken as it stands, so names with spaces work; a
            // ']' cannot appear inside one.
            FToken = FText.mid(FPos + 1, end - FPos - 1);
            FPos = end + 1;
            FKind = 'f';
        } else if (c == QLatin1Char('\'')) {
            ++FPos;
            for (;;) {
                if (FPos >= FText.size())
                    Fail();
                if (FText[FPos] == QLatin1Char('\'')) {
                    // A doubled quote stands for one quote: 'O''Brien' yields O'Brien.
                    if (FPos + 1 < FText.size() && FText[FPos + 1] == QLatin1Char('\'')) {
                        FToken += QLatin1Char('\'');
                        FPos += 2;
                        continue;
                    }
                    ++FPos;
                    break;
                }
                FToken += FText[FPos++];
            }
            FKind = 's';
        } else if (c.isDigit()
                   || ((c == QLatin1Char('-') || c == QLatin1Char('.')) && FPos + 1 < FText.size()
                       && FText[FPos + 1].isDigit())) {
            const qsizetype start = FPos++;
            while (FPos < FText.size()
                   && (FText[FPos].isDigit() || FText[FPos] == QLatin1Char('.')))
                ++FPos;
            FToken = FText.mid(start, FPos - start);
            FKind = 'n';
        } else {
            // Two-character operators are tried before their one-character prefixes, so "<=" is
            // not read as "<" followed by "=".
            static const char *const ops[] = {"<>", "<=", ">=", "!=", "=", "<", ">", "(", ")"};
            for (const char *op : ops) {
                if (FText.mid(FPos).startsWith(QLatin1String(op))) {
                    FToken = QLatin1String(op);
                    FPos += FToken.size();
                    FKind = 'o';
                    return;
                }
            }
            Fail();
        }
    }

    NodePtr Binary(Node::TKind kind, NodePtr left, NodePtr right, const QString &op = QString())
    {
        auto node = std::make_shared<Node>();
        node->Kind = kind;
        node->Op = op;
        node->Left = std::move(left);
        node->Right = std::move(right);
        return node;
    }

    NodePtr ParseOr()
    {
        NodePtr left = ParseAnd();
        while (IsKeyword("or")) {
            Advance();
            left = Binary(Node::Or, left, ParseAnd());
        }
        return left;
    }

    NodePtr ParseAnd()
    {
        NodePtr left = ParseNot();
        while (IsKeyword("and")) {
            Advance();
            left = Binary(Node::And, left, ParseNot());
        }
        return left;
    }

    NodePtr ParseNot()
    {
        if (IsKeyword("not")) {
            Advance();
            // NOT covers only the next NOT, parenthesis or comparison, so "not A = 1 and B = 2"
            // negates just the first comparison.
            return Binary(Node::Not, ParseNot(), nullptr);
        }
        if (FKind == 'o' && FToken == QLatin1String("(")) {
            Advance();
            NodePtr inner = ParseOr();
            if (!(FKind == 'o' && FToken == QLatin1String(")")))
                Fail();
            Advance();
            return inner;
        }
        NodePtr left = ParseOperand();
        if (IsKeyword("is")) {
            Advance();
            bool negate = false;
            if (IsKeyword("not")) {
                negate = true;
                Advance();
            }
            if (!IsKeyword("null"))
                Fail();
            Advance();
            NodePtr test = Binary(Node::IsNull, left, nullptr);
            return negate ? Binary(Node::Not, test, nullptr) : test;
        }
        // After an operand only IS or a comparison operator may follow; anything else, including a
        // parenthesis or the end of the text, fails.
        if (FKind != 'o' || FToken == QLatin1String("(") || FToken == QLatin1String(")"))
            Fail();
        // "!=" is stored as "<>", so Compare handles a single spelling.
        const QString op = FToken == QLatin1String("!=") ? QStringLiteral("<>") : FToken;
        Advance();
        return Binary(Node::Compare, left, ParseOperand(), op);
    }

    NodePtr ParseOperand()
    {
        auto node = std::make_shared<Node>();
        switch (FKind) {
        case 'i':
        case 'f':
            node->Kind = Node::Field;
            node->Name = FToken;
            break;
        case 's':
            node->Kind = Node::Text;
            node->Value = FToken;
            break;
        case 'n': {
            bool ok = false;
            const double value = FToken.toDouble(&ok);
            if (!ok)
                Fail();
            node->Kind = Node::Number;
            node->Value = value;
            break;
        }
        default:
            Fail();
        }
        Advance();
        return node;
    }

    QString FText;
    qsizetype FPos = 0;
    QString FToken;
    char FKind = 0;
};

Variant OperandValue(const Node &node, const TDataSet &dataSet)
{
    // The field is looked up by name on each evaluation, so its value comes from whichever record
    // the fields currently read.
    if (node.Kind == Node::Field)
        return dataSet.FieldByName(node.Name)->AsVariant();
    return node.Value;
}

bool Compare(const Node &node, const TDataSet &dataSet, TFilterOptions options)
{
    const Variant a = OperandValue(*node.Left, dataSet);
    const Variant b = OperandValue(*node.Right, dataSet);
    // A null on either side makes every comparison false, "<>" included, so AGE <> 18 also drops
    // records whose AGE is null.
    if (VarIsNull(a) || VarIsNull(b))
        return false;
    int order;
    if (VarIsStr(a) && VarIsStr(b)) {
        QString left = a.AsString(), right = b.AsString();
        const Qt::CaseSensitivity cs = (options & foCaseInsensitive) ? Qt::CaseInsensitive
                                                                     : Qt::CaseSensitive;
        // 'Ab*' matches every text that starts with "Ab".
        if (node.Op == QLatin1String("=") || node.Op == QLatin1String("<>")) {
            // The '*' is checked on the right operand only. For NAME = 'Iv*' with NAME Ivanov,
            // chopped(1) gives "Iv" and startsWith is true; "<>" inverts the result. Other
            // operators compare the '*' as an ordinary character.
            if (!(options & foNoPartialCompare) && right.endsWith(QLatin1Char('*'))) {
                const bool match = left.startsWith(right.chopped(1), cs);
                return node.Op == QLatin1String("=") ? match : !match;
            }
        }
        order = left.compare(right, cs);
    } else {
        try {
            // Non-text or mixed operands use Variant's operators; if they throw, the comparison
            // counts as false instead of stopping the filter.
            order = a == b ? 0 : (a < b ? -1 : 1);
        } catch (const Exception &) {
            return false;
        }
    }
    if (node.Op == QLatin1String("="))
        return order == 0;
    if (node.Op == QLatin1String("<>"))
        return order != 0;
    if (node.Op == QLatin1String("<"))
        return order < 0;
    if (node.Op == QLatin1String(">"))
        return order > 0;
    if (node.Op == QLatin1String("<="))
        return order <= 0;
    // The parser yields only the six operators tested here, so the remaining case is ">=".
    return order >= 0;
}

bool Evaluate(const Node &node, const TDataSet &dataSet, TFilterOptions options)
{
    switch (node.Kind) {
    case Node::Or:
        // The operands short-circuit, so the right side's fields are not read when the left side
        // already decides.
        return Evaluate(*node.Left, dataSet, options) || Evaluate(*node.Right, dataSet, options);
    case Node::And:
        return Evaluate(*node.Left, dataSet, options) && Evaluate(*node.Right, dataSet, options);
    case Node::Not:
        return !Evaluate(*node.Left, dataSet, options);
    case Node::IsNull:
        return VarIsNull(OperandValue(*node.Left, dataSet));
    case Node::Compare:
        return Compare(node, dataSet, options);
    default:
        // A bare operand is true when it is a true boolean.
        return VarToStr(OperandValue(node, dataSet))
                       .compare(QLatin1String("True"), Qt::CaseInsensitive)
               == 0;
    }
}

} // namespace

std::shared_ptr<const TFilterExpression> TFilterExpression::Parse(const QString &text)
{
    auto expression = std::make_shared<TFilterExpression>();
    // The parser is a temporary; only the node tree survives, held through const shared pointers.
    expression->FRoot = Parser(text).ParseAll();
    return expression;
}

bool TFilterExpression::Matches(const TDataSet &dataSet, TFilterOptions options) const
{
    return Evaluate(*FRoot, dataSet, options);
}
