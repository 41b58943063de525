// Every character set Firebird names, with a sample of text it carries and the bytes a
// Firebird server writes for that sample (read from a server with
// CAST(CAST(text AS VARCHAR(40) CHARACTER SET x) AS VARCHAR(200) CHARACTER SET OCTETS)).
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace testsupport {

struct CharsetSample
{
    const char* charset;
    QString text;     // non-ASCII wherever the set has more than ASCII
    QByteArray bytes; // the text in the set, as the server writes it
    QString foreign;  // a character the set lacks; empty where it lacks none
};

/// NONE and OCTETS are left out: the program refuses them (see tst_textcodec).
inline std::vector<CharsetSample> charsetSamples()
{
    std::vector<CharsetSample> samples;
    const auto row = [&](const char* charset, const char* text, const char* hex,
                         const char* foreign) {
        samples.push_back({charset, QString::fromUtf8(text), QByteArray::fromHex(hex),
                           QString::fromUtf8(foreign)});
    };
    row("ASCII", "O'Brien-Smith", "4F27427269656E2D536D697468", "é");
    row("UNICODE_FSS", "Łódź 田中", "C581C3B364C5BA20E794B0E4B8AD", "");
    row("UTF8", "Łódź 田中 😀", "C581C3B364C5BA20E794B0E4B8AD20F09F9880", "");
    row("SJIS_0208", "田中 太郎", "936392862091BE9859", "😀");
    row("EUCJ_0208", "山田 花子", "BBB3C5C420B2D6BBD2", "😀");
    row("DOS737", "Νίκος", "8CE5A1A6AA", "田");
    row("DOS437", "Müller Ça", "4D816C6C6572208061", "田");
    row("DOS850", "Søren Müller", "539B72656E204D816C6C6572", "田");
    row("DOS865", "Søren Ås", "539B72656E208F73", "田");
    row("DOS860", "João Conceição", "4A6F846F20436F6E63656987846F", "田");
    row("DOS863", "Hélène Côté", "48826C8A6E652043937482", "田");
    row("DOS775", "Ąžuolas Šarūnas", "B5D8756F6C617320BE6172D76E6173", "田");
    row("DOS858", "Müller €", "4D816C6C657220D5", "田");
    row("DOS862", "שלום", "998C858D", "田");
    row("DOS864", "½ ٣٤٥", "9420B3B4B5", "田");
    row("NEXT", "Müller", "4DF66C6C6572", "田");
    row("ISO8859_1", "José García", "4A6F73E92047617263ED61", "田");
    row("ISO8859_2", "Łódź Žluťoučký", "A3F364BC20AE6C75BB6F75E86BFD", "田");
    row("ISO8859_3", "Ħal Għargħur", "A1616C2047B1617267B17572", "田");
    row("ISO8859_4", "Ķēniņš Ģirts", "D3BA6E69F1B920AB69727473", "田");
    row("ISO8859_5", "Иван Петров", "B8D2D0DD20BFD5E2E0DED2", "田");
    row("ISO8859_6", "مرحبا", "E5D1CDC8C7", "田");
    row("ISO8859_7", "Νίκος Παπάς", "CDDFEAEFF220D0E1F0DCF2", "田");
    row("ISO8859_8", "שלום", "F9ECE5ED", "田");
    row("ISO8859_9", "Şükrü Yılmaz", "DEFC6B72FC2059FD6C6D617A", "田");
    row("ISO8859_13", "Ąžuolas Šarūnas", "C0FE756F6C617320D06172FB6E6173", "田");
    row("KSC_5601", "김철수", "B1E8C3B6BCF6", "😀");
    row("DOS852", "Łódź Dvořák", "9DA264AB2044766FFDA06B", "田");
    row("DOS857", "Şükrü Yılmaz", "9E816B728120598D6C6D617A", "田");
    row("DOS861", "Þór Guðmundsson", "8DA2722047758C6D756E6473736F6E", "田");
    row("DOS866", "Иван Петров", "88A2A0AD208FA5E2E0AEA2", "田");
    row("DOS869", "Νίκος", "B89FE4E9ED", "田");
    row("CYRL", "Иван Петров", "C8E2E0ED20CFE5F2F0EEE2", "田");
    row("WIN1250", "Łódź Dvořák", "A3F3649F2044766FF8E16B", "田");
    row("WIN1251", "Иван Петров", "C8E2E0ED20CFE5F2F0EEE2", "田");
    row("WIN1252", "José € Œuvre", "4A6F73E92080208C75767265", "田");
    row("WIN1253", "Νίκος Παπάς", "CDDFEAEFF220D0E1F0DCF2", "田");
    row("WIN1254", "Şükrü Yılmaz", "DEFC6B72FC2059FD6C6D617A", "田");
    row("BIG_5", "張偉", "B169B0B6", "😀");
    row("GB_2312", "张伟", "D5C5CEB0", "😀");
    row("WIN1255", "שלום", "F9ECE5ED", "田");
    row("WIN1256", "مرحبا", "E3D1CDC8C7", "田");
    row("WIN1257", "Ąžuolas Šarūnas", "C0FE756F6C617320D06172FB6E6173", "田");
    row("KOI8R", "Иван Петров", "E9D7C1CE20F0C5D4D2CFD7", "田");
    row("KOI8U", "Їжак Ґава", "B7D6C1CB20BDC1D7C1", "田");
    row("WIN1258", "Đương", "D0FDF56E67", "田");
    row("TIS620", "สมชาย", "CAC1AAD2C2", "田");
    row("GBK", "張伟", "8F88CEB0", "😀");
    row("CP943C", "髙橋 ①", "FBFC8BB4208740", "😀");
    row("GB18030", "张伟 😀", "D5C5CEB0209439FC36", "");
    return samples;
}

} // namespace testsupport
